#pragma once

#include "db/recordset.h"
#include "pg_link.h"

#include <QVariantList>

namespace db
{

// A schema rowset read from pg_catalog in one query, with the OLE DB column names.
// Restrictions follow OLE DB's order for each rowset; a null or empty one does not
// restrict. Overloaded functions are told apart in PROCEDURE_NAME as "name;1",
// "name;2", ... (in the order of their creation), which the procedure-parameters
// rowset accepts as a restriction; the plain name restricts to all overloads.
std::unique_ptr<TRecordset> PgOpenSchema(TPgLink &ALink, TSchema ASchema,
                                         const QVariantList &ARestrictions);

} // namespace db
