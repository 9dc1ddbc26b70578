#pragma once

#include "db/provider.h"

namespace db
{

// The embedded SQLite backend: "Provider=SQLite;Data Source=<file or :memory:>".
// Optional items: "Busy Timeout", the milliseconds to wait for a database that another
// connection has locked (5000); "Command Timeout", the seconds a statement may work
// before its first row (3600; 0: no limit); "Attach", databases attached to every
// session under their names, as "name=path;name=path" in quotes.
class TSqliteProvider : public TProvider
{
public:
    QString Name() const override { return QStringLiteral("SQLite"); }
    QStringList Aliases() const override { return {QStringLiteral("SQLite3")}; }
    QString Description() const override;
    std::unique_ptr<TBackendSession> OpenSession(const TConnectionItems &AItems,
                                                 const TCredentials &ACredentials) override;
};

} // namespace db
