#pragma once

#include "db/error.h"
#include "db/provider.h"
#include "test_env.h"

#include <QMap>
#include <gtest/gtest.h>

// A database of one test file's own on the test server, made afresh, so that test
// files running at the same time never see each other's objects.
namespace pgtest
{

inline std::unique_ptr<db::TBackendSession> Open(const QString &AConnectionString)
{
    db::TProvider *provider = db::FindProvider(QStringLiteral("PostgreSQL"));
    if (!provider)
        throw db::TError(QStringLiteral("no PostgreSQL provider"));
    return provider->OpenSession(db::TConnectionItems::Parse(AConnectionString), {});
}

// Runs a batch to its end, dropping its rows.
inline void Run(db::TBackendSession &ASession, const QString &ABatch)
{
    for (auto rs = ASession.Execute(ABatch); rs; rs = rs->NextRecordset())
        while (!rs->Eof())
            rs->MoveNext();
}

// The connection string of database AName, created empty on the test server.
inline QString CreateDatabase(const QString &AServer, const QString &AName)
{
    auto admin = Open(AServer);
    Run(*admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(AName));
    Run(*admin, QStringLiteral("CREATE DATABASE %1").arg(AName));
    return AServer + QStringLiteral(";Initial Catalog=") + AName;
}

// The whole first column of the first result set, as text.
inline QStringList Column(db::TBackendSession &ASession, const QString &ASql)
{
    QStringList values;
    auto rs = ASession.Execute(ASql);
    for (; !rs->Eof(); rs->MoveNext()) {
        const db::TValue value = rs->Value(0);
        values << (value.IsNull()                        ? QStringLiteral("<null>")
                   : value.Kind() == db::TValue::vkInt64 ? QString::number(value.AsInt64())
                   : value.Kind() == db::TValue::vkBoolean
                       ? QString(value.AsBoolean() ? "true" : "false")
                       : value.TextString());
    }
    return values;
}

// The database AName, created on first use by this test program.
inline QString Database(const QString &AServer, const QString &AName)
{
    static QMap<QString, QString> made;
    if (!made.contains(AName))
        made.insert(AName, CreateDatabase(AServer, AName));
    return made.value(AName);
}

} // namespace pgtest

// Skips without a server; otherwise sets `conn` to the connection string of the test
// program's own database ANAME.
#define PG_DATABASE(conn, ANAME)                                                                   \
    KESTROVA_REQUIRE_POSTGRES(server_##conn);                                                      \
    const QString conn = pgtest::Database(server_##conn, QStringLiteral(ANAME))
