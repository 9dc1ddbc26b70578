#pragma once

#include "db/editable.h"
#include "pg_link.h"

#include <memory>

namespace db
{

// The updatable dataset's calls of a PostgreSQL session (see TBackendSession). The
// statement is described before it runs (PQftable, PQftablecol), so that its tables'
// keys are read from the catalogue while the connection is free.
TEditableResult PgExecuteEditable(const std::shared_ptr<TPgLink> &ALink, const QString &AStatement);
std::unique_ptr<TRecordset> PgExecuteParams(TPgLink &ALink, const QString &ASql,
                                            const std::vector<TParameter> &AParams,
                                            int64_t &AChanged);
TPostTransaction PgPostTransaction(TPgLink &ALink);

} // namespace db
