#pragma once

#include "db/provider.h"

namespace db
{

// The embedded SQLite backend: "Provider=SQLite;Data Source=<file or :memory:>".
// An optional "Busy Timeout" item gives the milliseconds to wait for a database that
// another connection has locked.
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
