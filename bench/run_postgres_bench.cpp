// A run of "select * from t" over 1,000,000 rows of 8 mixed columns from PostgreSQL: the
// whole fetch path (access layer, batch thread, result list) against the bare libpq
// single-row loop that reads every value, and its memory against psql's for the same
// query.

#include "run_bench_support.h"

#include <QProcess>
#include <algorithm>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace
{
QByteArray Env(const char *AName)
{
    return qgetenv(AName);
}

QByteArray Conninfo(const QByteArray &ADatabase)
{
    return "host='" + Env("KESTROVA_TEST_PGHOST") + "' port='" + Env("KESTROVA_TEST_PGPORT") +
           "' user='" + Env("KESTROVA_TEST_PGUSER") + "' password='" +
           Env("KESTROVA_TEST_PGPASSWORD") + "' dbname='" + ADatabase + "'";
}

void Exec(PGconn *AConn, const QByteArray &ASQL)
{
    PGresult *result = PQexec(AConn, ASQL.constData());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(AConn));
        std::exit(1);
    }
    PQclear(result);
}

double RawLoop(const QByteArray &AConninfo, size_t &ARows)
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

// Peak resident memory of psql running ASQL, in bytes.
size_t PsqlPeak(const QByteArray &ADatabase, const char *ASQL)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PGPASSWORD", Env("KESTROVA_TEST_PGPASSWORD").constData(), 1);
        execlp("psql", "psql", "-X", "-q", "-h", Env("KESTROVA_TEST_PGHOST").constData(), "-p",
               Env("KESTROVA_TEST_PGPORT").constData(), "-U",
               Env("KESTROVA_TEST_PGUSER").constData(), "-d", ADatabase.constData(), "-o",
               "/dev/null", "-c", ASQL, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (Env("KESTROVA_TEST_PGHOST").isEmpty()) {
        std::fprintf(stderr, "no PostgreSQL server: source /tmp/kestrova-devpg.env first\n");
        return 1;
    }
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray database = "kestrova_run_bench";
    {
        PGconn *admin = PQconnectdb(Conninfo(Env("KESTROVA_TEST_PGDATABASE")).constData());
        PQclear(PQexec(admin, "drop database if exists " + database));
        Exec(admin, "create database " + database);
        PQfinish(admin);
        PGconn *conn = PQconnectdb(Conninfo(database).constData());
        Exec(conn, "create table t(id integer, qty bigint, price double precision,"
                   " name varchar(40), note text, made date, amount numeric(12,2),"
                   " stamp timestamp)");
        Exec(conn, "insert into t select i, i % 1000, i * 0.25, 'name ' || i, case when i % 7 "
                   "= 0 then null else 'a longer note about row ' || i end, date "
                   "'2020-01-01' + i % 3000, (i % 100000) / 100.0, timestamp '2020-01-01' + "
                   "i * interval '1 second' from generate_series(1, " +
                       QByteArray::number(rows) + ") i");
        Exec(conn, "analyze t");
        PQfinish(conn);
    }
    // What psql needs for the result: its peak for the query less its peak for nothing.
    // Measured first: a forked child starts with this process's resident size as its
    // peak, so psql must be started while that is still small.
    const size_t psqlBase = PsqlPeak(database, "select 1");
    const size_t psqlPeak = PsqlPeak(database, "select * from t");
    const double psqlNeed = double(psqlPeak > psqlBase ? psqlPeak - psqlBase : 1);

    db::TConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4;"
                       "Password=%5")
            .arg(QString::fromUtf8(Env("KESTROVA_TEST_PGHOST")),
                 QString::fromUtf8(Env("KESTROVA_TEST_PGPORT")), QString::fromUtf8(database),
                 QString::fromUtf8(Env("KESTROVA_TEST_PGUSER")),
                 QString::fromUtf8(Env("KESTROVA_TEST_PGPASSWORD"))));
    connection.Open();
    const auto session = connection.NewSession();
    {
        TBenchSink warm; // opens the physical session
        RunBatch(session, "select 1", warm);
    }

    // Memory first, in a process that has not fetched anything yet.
    size_t oursPeak = 0;
    double ours = 1e9, raw = 1e9;
    size_t fetched = 0;
    {
        const size_t before = ResidentBytes("VmRSS:");
        ResetPeakResident();
        TBenchSink sink;
        ours = RunBatch(session, "select * from t", sink);
        std::fprintf(stderr, "first run (fresh memory) %.3f s\n", ours);
        const size_t peak = ResidentBytes("VmHWM:");
        oursPeak = peak > before ? peak - before : 0;
        fetched = sink.Lists.at(0)->RowCount();
    }
    for (int round = 0; round < Rounds; ++round) {
        size_t rawRows = 0;
        raw = std::min(raw, RawLoop(Conninfo(database), rawRows));
        TBenchSink sink;
        ours = std::min(ours, RunBatch(session, "select * from t", sink));
        if (rawRows != fetched || sink.Lists.at(0)->RowCount() != fetched) {
            std::fprintf(stderr, "row counts differ: %zu against %zu\n", fetched, rawRows);
            return 1;
        }
    }
    // The access layer alone, values read and dropped: the part of the run that is not ours.
    const double layer = LayerOnlySeconds(session, "select * from t");
    std::fprintf(stderr, "access layer alone %.3f s\n", layer);
    std::fprintf(stderr, "ours peak %.1f MB, psql peak %.1f MB (base %.1f MB)\n",
                 oursPeak / 1048576.0, psqlPeak / 1048576.0, psqlBase / 1048576.0);
    std::printf("run postgres rows=%zu ours_s=%.3f raw_s=%.3f ratio=%.2f mem_ratio_vs_psql=%.2f\n",
                fetched, ours, raw, ours / raw, double(oursPeak) / psqlNeed);
    return 0;
}
