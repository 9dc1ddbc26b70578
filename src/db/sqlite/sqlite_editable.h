#pragma once

#include "db/editable.h"
#include "sqlite_handle.h"

#include <memory>

namespace db
{

// The updatable dataset's calls of an SQLite session (see TBackendSession). A result
// whose table has no key of its own in the result is keyed by the rowid, added as a
// hidden last column where the statement allows it.
TEditableResult SqliteExecuteEditable(const std::shared_ptr<TSqliteHandle> &AHandle,
                                      const QString &AStatement);
std::unique_ptr<TRecordset> SqliteExecuteParams(TSqliteHandle &AHandle, const QString &ASql,
                                                const std::vector<TParameter> &AParams,
                                                int64_t &AChanged);
TSqlDialect SqliteDialect();

// Where ", rowid" goes in a plain SELECT: before its top-level FROM; -1 for any other
// statement (WITH, VALUES, DISTINCT, GROUP BY, a compound SELECT), where the added
// column would change the rows.
qsizetype SqliteRowidPoint(const QString &AStatement);

} // namespace db
