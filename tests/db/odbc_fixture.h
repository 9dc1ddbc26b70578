#pragma once

#include "db/error.h"
#include "db/provider.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable QStrings in GoogleTest's failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

// The databases ./test offers through ODBC: the test PostgreSQL server through psqlODBC,
// the throwaway MariaDB server through MariaDB Connector/ODBC, and SQLite files through
// the SQLite ODBC driver, all registered in a temporary odbcinst.ini.
namespace odbctest
{

enum TTarget { Postgres, MariaDb, Sqlite };

inline const char *TargetName(TTarget ATarget)
{
    switch (ATarget) {
    case Postgres:
        return "PostgreSQL";
    case MariaDb:
        return "MariaDB";
    case Sqlite:
        return "SQLite";
    }
    return "?";
}

inline QString Env(const char *AName)
{
    return QString::fromLocal8Bit(qgetenv(AName));
}

// Empty when ./test did not register the drivers or start the server: callers skip.
inline QString ConnectionString(TTarget ATarget)
{
    if (Env("KESTROVA_TEST_ODBC").isEmpty())
        return {};
    switch (ATarget) {
    case Postgres:
        if (Env("KESTROVA_TEST_PGHOST").isEmpty())
            return {};
        return QStringLiteral("Provider=MSDASQL;Driver=PostgreSQL Unicode;Server=%1;Port=%2;"
                              "Initial Catalog=%3;User ID=%4;Password=%5")
            .arg(Env("KESTROVA_TEST_PGHOST"), Env("KESTROVA_TEST_PGPORT"),
                 Env("KESTROVA_TEST_PGDATABASE"), Env("KESTROVA_TEST_PGUSER"),
                 Env("KESTROVA_TEST_PGPASSWORD"));
    case MariaDb:
        if (Env("KESTROVA_TEST_MYHOST").isEmpty())
            return {};
        return QStringLiteral("Provider=MSDASQL;Driver=MariaDB Unicode;Server=%1;Port=%2;"
                              "Initial Catalog=%3;User ID=%4;Password=%5")
            .arg(Env("KESTROVA_TEST_MYHOST"), Env("KESTROVA_TEST_MYPORT"),
                 Env("KESTROVA_TEST_MYDATABASE"), Env("KESTROVA_TEST_MYUSER"),
                 Env("KESTROVA_TEST_MYPASSWORD"));
    case Sqlite: {
        // One database file per test program, made empty on first use.
        static QTemporaryDir folder;
        return QStringLiteral("Provider=MSDASQL;Driver=SQLite3;Database=%1")
            .arg(QDir(folder.path()).filePath(QStringLiteral("odbc.db")));
    }
    }
    return {};
}

inline std::unique_ptr<db::TBackendSession> Open(const QString &AConnectionString)
{
    return db::FindProvider(QStringLiteral("MSDASQL"))
        ->OpenSession(db::TConnectionItems::Parse(AConnectionString), {});
}

// Runs a batch to its end, dropping its rows.
inline void Exec(db::TBackendSession &ASession, const QString &ABatch)
{
    for (auto rs = ASession.Execute(ABatch); rs; rs = rs->NextRecordset())
        while (!rs->Eof())
            rs->MoveNext();
}

// A value as text for comparisons: numbers in C form, NULL as "NULL", binary in hex.
inline QString Text(const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkNull:
        return QStringLiteral("NULL");
    case db::TValue::vkBoolean:
        return AValue.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case db::TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case db::TValue::vkUInt64:
        return QString::number(AValue.AsUInt64());
    case db::TValue::vkSingle:
        return QString::number(AValue.AsSingle());
    case db::TValue::vkDouble:
        return QString::number(AValue.AsDouble(), 'g', 17);
    case db::TValue::vkDate:
        return QStringLiteral("date ") + QString::number(AValue.AsInt64());
    case db::TValue::vkTime:
        return QStringLiteral("time ") + QString::number(AValue.AsInt64());
    case db::TValue::vkDateTime:
        return QStringLiteral("datetime ") + QString::number(AValue.AsInt64());
    case db::TValue::vkBinary:
        return QStringLiteral("x") +
               QString::fromLatin1(QByteArray(AValue.Bytes().data(),
                                              static_cast<qsizetype>(AValue.Bytes().size()))
                                       .toHex());
    case db::TValue::vkDecimal:
        return QStringLiteral("dec ") + AValue.TextString();
    default:
        return AValue.TextString();
    }
}

// The whole first column of the first result set, as Text gives it.
inline QStringList Column(db::TBackendSession &ASession, const QString &ASql)
{
    QStringList values;
    for (auto rs = ASession.Execute(ASql); !rs->Eof(); rs->MoveNext())
        values << Text(rs->Value(0));
    return values;
}

} // namespace odbctest

// Skips without the ODBC set-up of ./test; otherwise sets `conn` to the target's
// connection string.
#define ODBC_TARGET(conn, ATARGET)                                                                 \
    const QString conn = odbctest::ConnectionString(ATARGET);                                      \
    if (conn.isEmpty())                                                                            \
    GTEST_SKIP() << odbctest::TargetName(ATARGET) << " through ODBC needs ./test"

// Value-parameterised suites run once per target.
#define ODBC_TARGETS                                                                               \
    ::testing::Values(odbctest::Postgres, odbctest::MariaDb, odbctest::Sqlite),                    \
        [](const ::testing::TestParamInfo<odbctest::TTarget> &AInfo) {                             \
            return std::string(odbctest::TargetName(AInfo.param));                                 \
        }
