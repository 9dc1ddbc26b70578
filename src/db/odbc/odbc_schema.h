#pragma once

#include "db/recordset.h"
#include "odbc_link.h"

#include <QVariantList>

namespace db
{

// A schema rowset from the ODBC catalogue functions (SQLTables, SQLColumns,
// SQLStatistics, SQLProcedures, SQLProcedureColumns, SQLTablePrivileges,
// SQLGetTypeInfo, SQLGetInfo), with the OLE DB column names and codes. Restrictions
// follow OLE DB's order for each rowset and match exactly: they are passed to the
// driver (escaped where it takes patterns) and checked again on every row.
std::unique_ptr<TRecordset> OdbcOpenSchema(TOdbcLink &ALink, TSchema ASchema,
                                           const QVariantList &ARestrictions);

} // namespace db
