#include "metadata.h"

QString TMetaRec::GetKey() const
{
    if (!Schema.isEmpty() && Schema != QLatin1String("dbo"))
        return Schema + QLatin1Char('.') + Name;
    return Name;
}

void TMetadata::Clear()
{
    // The views point into the owning lists: empty them first so that none dangles.
    SysTables.clear();
    SysViews.clear();
    SysProcs.clear();
    Tables.clear();
    Views.clear();
    TablesAndViews.clear();
    Procs.clear();
    TableDict.clear();
    ProcDict.clear();
    TypeList.clear();
    KeywordList.clear();
    SchemaList.clear();
}

void TMetadata::FillLists()
{
    SortLists();
}

void TMetadata::SortLists() {}
