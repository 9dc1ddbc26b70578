// A run of "select * from t" over 1,000,000 rows of 8 mixed columns from PostgreSQL: the
// whole fetch path (access layer, batch thread, result list) against the bare libpq
// single-row loop that reads every value, and its memory against psql's for the same
// query.

#include "run_bench_support.h"

#include <QProcess>
#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>

namespace
{
// Peak resident memory of psql running ASQL, in bytes.
size_t PsqlPeak(const QByteArray &ADatabase, const char *ASQL)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PGPASSWORD", PgEnv("KESTROVA_TEST_PGPASSWORD").constData(), 1);
        execlp("psql", "psql", "-X", "-q", "-h", PgEnv("KESTROVA_TEST_PGHOST").constData(), "-p",
               PgEnv("KESTROVA_TEST_PGPORT").constData(), "-U",
               PgEnv("KESTROVA_TEST_PGUSER").constData(), "-d", ADatabase.constData(), "-o",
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
    if (PgEnv("KESTROVA_TEST_PGHOST").isEmpty()) {
        std::fprintf(stderr, "no PostgreSQL server: source /tmp/kestrova-devpg.env first\n");
        return 1;
    }
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray database = "kestrova_run_bench";
    MakePgTable(database, rows);
    // What psql needs for the result: its peak for the query less its peak for nothing.
    // Measured first: a forked child starts with this process's resident size as its
    // peak, so psql must be started while that is still small.
    const size_t psqlBase = PsqlPeak(database, "select 1");
    const size_t psqlPeak = PsqlPeak(database, "select * from t");
    const double psqlNeed = double(psqlPeak > psqlBase ? psqlPeak - psqlBase : 1);

    db::TConnection connection;
    connection.SetConnectionString(PgConnectionString(database));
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
        raw = std::min(raw, PgRawLoop(PgConninfo(database), rawRows));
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
