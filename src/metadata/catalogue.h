#pragma once

#include "db/recordset.h"

#include <atomic>
#include <functional>
#include <memory>

class TMetadata;

// Opens one schema rowset without restrictions; raises db::TError when it cannot.
using TSchemaSource = std::function<std::unique_ptr<db::TRecordset>(db::TSchema)>;

// Reads the seven catalogue rowsets into AMetadata, which must be empty. Each section is
// guarded on its own: an error ends that section and keeps what it had read. AStop is
// polled before each section and each row. Returns false when stopped, and then the
// sorted views are left empty.
bool ReadCatalogue(TMetadata &AMetadata, const TSchemaSource &ASource,
                   const std::atomic<bool> &AStop);
