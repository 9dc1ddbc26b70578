#include "catalogue.h"

#include "metadata.h"

bool ReadCatalogue(TMetadata &AMetadata, const TSchemaSource &ASource,
                   const std::atomic<bool> &AStop)
{
    (void)ASource;
    if (AStop)
        return false;
    AMetadata.FillLists();
    return true;
}
