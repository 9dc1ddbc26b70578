#pragma once

#include "db/recordset.h"
#include "sqlite_handle.h"

#include <QVariantList>

namespace db
{

// A schema rowset of the database open on AHandle, with OLE DB's column names and
// restrictions. The main database's objects have an empty TABLE_SCHEMA (a name
// written in SQL is the plain table name), temporary and attached ones the name of
// their database. A restriction that is null or missing does not restrict; an empty
// text matches an empty or null value, so TABLE_SCHEMA "" means the main database.
std::unique_ptr<TRecordset> SqliteSchema(TSqliteHandle &AHandle, TSchema ASchema,
                                         const QVariantList &ARestrictions);

} // namespace db
