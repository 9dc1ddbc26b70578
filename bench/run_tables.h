#pragma once

// The table the run benchmarks read (rows of 8 mixed columns) in SQLite and in the
// PostgreSQL test server, and the bare driver loops that read it back: the figure every
// run of ours is compared against.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>
#include <sqlite3.h>

// CPU time of the whole process: what a run costs apart from waiting for a processor.
inline double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the calling thread alone.
inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline void SqliteExec(sqlite3 *ADb, const char *ASQL)
{
    char *error = nullptr;
    if (sqlite3_exec(ADb, ASQL, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::exit(1);
    }
}

// Table t of ARows rows in a new SQLite file: integers, a double, short and long text
// (every seventh NULL), a date, a decimal and a short code.
inline void MakeSqliteTable(const QByteArray &APath, long long ARows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(APath.constData(), &db);
    SqliteExec(db, "pragma journal_mode = off; pragma synchronous = off;"
                   "create table t(id integer, qty int, price double, name varchar(40),"
                   " note text, made date, amount numeric(12,2), code varchar(10))");
    const QByteArray fill =
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                       "where i < %1) insert into t select i, i %% 1000, i * 0.25, "
                       "'name ' || i, case when i %% 7 = 0 then null else "
                       "'a longer note about row ' || i end, date('2020-01-01', '+' || "
                       "(i %% 3000) || ' days'), (i %% 100000) / 100.0, "
                       "'C' || (i %% 97) from n")
            .arg(ARows)
            .replace("%%", "%")
            .toUtf8();
    SqliteExec(db, fill.constData());
    sqlite3_close(db);
}

// "select * from t" with sqlite3_step, every value read; returns the seconds.
inline double SqliteRawLoop(const QByteArray &APath, size_t &ARows, double &ACpuSeconds)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ProcessCpuSeconds();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(APath.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "select * from t", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    size_t rows = 0, sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int j = 0; j < columns; ++j) {
            switch (sqlite3_column_type(stmt, j)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(stmt, j);
                break;
            case SQLITE_FLOAT:
                sink += static_cast<size_t>(sqlite3_column_double(stmt, j));
                break;
            case SQLITE_TEXT:
                sink += sqlite3_column_text(stmt, j)[0] + sqlite3_column_bytes(stmt, j);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    ARows = rows + (sink == 42 ? 1 : 0) * 0;
    ACpuSeconds = ProcessCpuSeconds() - cpuStart;
    return timer.nsecsElapsed() / 1e9;
}

inline QByteArray PgEnv(const char *AName)
{
    return qgetenv(AName);
}

inline bool HasTestPostgres()
{
    return !PgEnv("KESTROVA_TEST_PGHOST").isEmpty();
}

inline QByteArray PgConninfo(const QByteArray &ADatabase)
{
    return "host='" + PgEnv("KESTROVA_TEST_PGHOST") + "' port='" + PgEnv("KESTROVA_TEST_PGPORT") +
           "' user='" + PgEnv("KESTROVA_TEST_PGUSER") + "' password='" +
           PgEnv("KESTROVA_TEST_PGPASSWORD") + "' dbname='" + ADatabase + "'";
}

// The same database as a Kestrova connection string.
inline QString PgConnectionString(const QByteArray &ADatabase)
{
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4;"
                          "Password=%5")
        .arg(QString::fromUtf8(PgEnv("KESTROVA_TEST_PGHOST")),
             QString::fromUtf8(PgEnv("KESTROVA_TEST_PGPORT")), QString::fromUtf8(ADatabase),
             QString::fromUtf8(PgEnv("KESTROVA_TEST_PGUSER")),
             QString::fromUtf8(PgEnv("KESTROVA_TEST_PGPASSWORD")));
}

inline void PgExec(PGconn *AConn, const QByteArray &ASQL)
{
    PGresult *result = PQexec(AConn, ASQL.constData());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(AConn));
        std::exit(1);
    }
    PQclear(result);
}

// Database ADatabase, made anew, with table t of ARows rows like the SQLite one (a
// timestamp in place of the code).
inline void MakePgTable(const QByteArray &ADatabase, long long ARows)
{
    PGconn *admin = PQconnectdb(PgConninfo(PgEnv("KESTROVA_TEST_PGDATABASE")).constData());
    PQclear(PQexec(admin, "drop database if exists " + ADatabase));
    PgExec(admin, "create database " + ADatabase);
    PQfinish(admin);
    PGconn *conn = PQconnectdb(PgConninfo(ADatabase).constData());
    PgExec(conn, "create table t(id integer, qty bigint, price double precision,"
                 " name varchar(40), note text, made date, amount numeric(12,2),"
                 " stamp timestamp)");
    PgExec(conn, "insert into t select i, i % 1000, i * 0.25, 'name ' || i, case when i % 7 "
                 "= 0 then null else 'a longer note about row ' || i end, date "
                 "'2020-01-01' + i % 3000, (i % 100000) / 100.0, timestamp '2020-01-01' + "
                 "i * interval '1 second' from generate_series(1, " +
                     QByteArray::number(ARows) + ") i");
    PgExec(conn, "analyze t");
    PQfinish(conn);
}

// "select * from t" in libpq's single-row mode, every value read; returns the seconds.
inline double PgRawLoop(const QByteArray &AConninfo, size_t &ARows)
{
    QElapsedTimer timer;
    timer.start();
    PGconn *conn = PQconnectdb(AConninfo.constData());
    PQsendQuery(conn, "select * from t");
    PQsetSingleRowMode(conn);
    size_t rows = 0, sink = 0;
    while (PGresult *result = PQgetResult(conn)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
            ++rows;
            for (int j = 0; j < PQnfields(result); ++j)
                if (!PQgetisnull(result, 0, j))
                    sink += PQgetvalue(result, 0, j)[0] + PQgetlength(result, 0, j);
        }
        PQclear(result);
    }
    PQfinish(conn);
    ARows = rows + (sink == 1 ? 1 : 0) * 0;
    return timer.nsecsElapsed() / 1e9;
}
