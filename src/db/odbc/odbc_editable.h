#pragma once

#include "db/editable.h"
#include "odbc_link.h"

#include <memory>

namespace db
{

// The updatable dataset's calls of an ODBC session (see TBackendSession): base tables
// from SQL_DESC_BASE_TABLE_NAME, keys from SQLPrimaryKeys or SQLSpecialColumns, and the
// writes' spelling and transactions after the database the driver reaches.
TEditableResult OdbcExecuteEditable(const std::shared_ptr<TOdbcLink> &ALink,
                                    const QString &AStatement);
std::unique_ptr<TRecordset> OdbcExecuteParams(const std::shared_ptr<TOdbcLink> &ALink,
                                              const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged);
TPostTransaction OdbcPostTransaction(const std::shared_ptr<TOdbcLink> &ALink);

} // namespace db
