#pragma once

#include "db/connection_items.h"
#include "db/provider.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace db
{

// The libpq keywords and values for a connection string: Data Source (host, host:port,
// [IPv6]:port, a socket folder, or several of them separated by ","), Initial Catalog,
// User ID, Password and Integrated Security (IsIntegratedSecurity: the operating-system
// user, no password) are mapped; items that are libpq keywords pass through; any other
// item raises TError naming it. Credentials that are given replace User ID and Password,
// also when the string asks for an integrated sign-in.
QList<QPair<QByteArray, QByteArray>> PgConnectParameters(const TConnectionItems &AItems,
                                                         const TCredentials &ACredentials);

} // namespace db
