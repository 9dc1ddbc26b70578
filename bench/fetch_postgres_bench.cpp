// Reads 1,000,000 rows of 8 mixed columns from the PostgreSQL test server through the
// access layer into stored values, against a bare libpq loop (PQexec, then PQgetvalue of
// every cell) and against psql writing the same result to /dev/null. Each reader runs
// in a process of its own so that its peak memory can be measured.
//
//   source /tmp/kestrova-devpg.env && build/bench/fetch_postgres_bench [rows]

#include "db/error.h"
#include "db/provider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string Env(const char *AName)
{
    const char *value = std::getenv(AName);
    return value ? value : "";
}

// This is the same query as the ODBC benchmark, so both sets of results describe equal data.
std::string Query(long ARows)
{
    return "SELECT g AS id, g * 1.5::float8 AS amount, 'name ' || g AS short_text, "
           "repeat('a longer text value ', 3) || g AS long_text, "
           "CASE WHEN g % 5 = 0 THEN NULL ELSE g % 1000 END AS maybe_null, "
           "DATE '2020-01-01' + (g % 3650) AS day, (g / 100.0)::numeric(12,2) AS price, "
           "g % 2 = 0 AS flag FROM generate_series(1, " +
           std::to_string(ARows) + ") g";
}

double Seconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// The layer, the way the result panel uses it: every value copied into storage.
int RunLayer(long ARows)
{
    const QString connection = QString::fromStdString(
        "Provider=PostgreSQL;Data Source=" + Env("KESTROVA_TEST_PGHOST") + ":" +
        Env("KESTROVA_TEST_PGPORT") + ";Initial Catalog=" + Env("KESTROVA_TEST_PGDATABASE") +
        ";User ID=" + Env("KESTROVA_TEST_PGUSER") + ";Password=" + Env("KESTROVA_TEST_PGPASSWORD"));
    auto session =
        db::FindProvider("PostgreSQL")->OpenSession(db::TConnectionItems::Parse(connection), {});
    // The clock starts after the session opens, so only the query and the copying are timed.
    const auto start = std::chrono::steady_clock::now();
    db::TArena arena;
    std::vector<std::vector<db::TValue>> blocks; // no re-copying as the rows grow
    long rows = 0;
    auto rs = session->Execute(QString::fromStdString(Query(ARows)));
    const int columns = rs->FieldCount();
    for (; !rs->Eof(); rs->MoveNext(), ++rows) {
        // Blocks of 65,536 values, 8,192 rows of 8 columns each, are reserved up front so that
        // stored values are never moved.
        if (blocks.empty() || blocks.back().size() + columns > 65536) {
            blocks.emplace_back();
            blocks.back().reserve(65536);
        }
        for (int c = 0; c < columns; ++c)
            blocks.back().push_back(rs->Value(c).CopyTo(arena));
    }
    // Prints "rows seconds" for Child to parse.
    std::printf("%ld %.3f\n", rows, Seconds(start));
    return 0;
}

int RunRaw(long ARows)
{
    const std::string conninfo =
        "host=" + Env("KESTROVA_TEST_PGHOST") + " port=" + Env("KESTROVA_TEST_PGPORT") +
        " dbname=" + Env("KESTROVA_TEST_PGDATABASE") + " user=" + Env("KESTROVA_TEST_PGUSER") +
        " password=" + Env("KESTROVA_TEST_PGPASSWORD");
    PGconn *conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conn));
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // PQexec returns only after the whole result is held in client memory. If the query fails,
    // PQntuples gives 0, and main's row check then stops the run.
    PGresult *result = PQexec(conn, Query(ARows).c_str());
    const int rows = PQntuples(result), columns = PQnfields(result);
    size_t touched = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            touched += static_cast<unsigned char>(PQgetvalue(result, r, c)[0]);
    std::printf("%d %.3f %zu\n", rows, Seconds(start), touched);
    PQclear(result);
    PQfinish(conn);
    return 0;
}

struct TRun {
    double Seconds = 0; // as the reader measured it, or the wall clock for psql
    long PeakKb = 0;
    long Rows = 0;
};

// Runs AArgs as a child process; its first two output numbers are rows and seconds
// unless AWallClock, in which case the wall clock counts.
TRun Child(const std::vector<std::string> &AArgs, bool AWallClock)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    // The start time is taken before fork, so psql's wall clock includes starting the process and
    // connecting.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        std::vector<char *> argv;
        for (const std::string &arg : AArgs)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH, which finds psql; the reader's own path is absolute.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the child's resource use, and on Linux ru_maxrss is its peak resident size in
    // kilobytes.
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.Seconds = Seconds(start);
    run.PeakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed: %s\n", AArgs[0].c_str(), output.c_str());
        std::exit(1);
    }
    // The readers replace the wall clock with their own timing. A psql run keeps the wall clock,
    // and its Rows stays 0.
    if (!AWallClock)
        std::sscanf(output.c_str(), "%ld %lf", &run.Rows, &run.Seconds);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--layer" || mode == "--raw") {
        const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
        try {
            return mode == "--layer" ? RunLayer(rows) : RunRaw(rows);
        } catch (const db::TError &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    if (Env("KESTROVA_TEST_PGHOST").empty()) {
        std::fprintf(stderr, "no server: source /tmp/kestrova-devpg.env first\n");
        return 1;
    }
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string self = "/proc/self/exe";
    // psql reads these standard libpq variables, so it connects to the same server and database as
    // the readers.
    setenv("PGHOST", Env("KESTROVA_TEST_PGHOST").c_str(), 1);
    setenv("PGPORT", Env("KESTROVA_TEST_PGPORT").c_str(), 1);
    setenv("PGUSER", Env("KESTROVA_TEST_PGUSER").c_str(), 1);
    setenv("PGPASSWORD", Env("KESTROVA_TEST_PGPASSWORD").c_str(), 1);
    setenv("PGDATABASE", Env("KESTROVA_TEST_PGDATABASE").c_str(), 1);

    // Best of three, taken in turns so that the server and the caches treat all alike.
    TRun layer, raw, psql;
    layer.Seconds = raw.Seconds = psql.Seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        const TRun l = Child({self, "--layer", std::to_string(rows)}, false);
        const TRun r = Child({self, "--raw", std::to_string(rows)}, false);
        // -X skips psqlrc, -q silences messages, and -o /dev/null discards the rows after psql has
        // formatted them.
        const TRun p = Child({"psql", "-X", "-q", "-c", Query(rows), "-o", "/dev/null"}, true);
        // Only the two readers are checked for row counts, because psql reports none.
        if (l.Rows != rows || r.Rows != rows) {
            std::fprintf(stderr, "rows read: layer %ld, raw %ld\n", l.Rows, r.Rows);
            return 1;
        }
        // Times keep the best of the three rounds; peak memory keeps the largest.
        layer.Seconds = std::min(layer.Seconds, l.Seconds);
        raw.Seconds = std::min(raw.Seconds, r.Seconds);
        psql.Seconds = std::min(psql.Seconds, p.Seconds);
        layer.PeakKb = std::max(layer.PeakKb, l.PeakKb);
        raw.PeakKb = std::max(raw.PeakKb, r.PeakKb);
        psql.PeakKb = std::max(psql.PeakKb, p.PeakKb);
    }
    // Kilobytes are divided down to whole MiB; for example, 524,800 KB prints as 512.
    std::printf("peak memory: layer %ld MB, raw libpq %ld MB, psql %ld MB\n", layer.PeakKb / 1024,
                raw.PeakKb / 1024, psql.PeakKb / 1024);
    // mem_ratio_vs_psql is the layer's peak divided by psql's.
    std::printf("fetch postgres rows=%ld layer_s=%.3f raw_s=%.3f psql_s=%.3f ratio=%.2f "
                "mem_ratio_vs_psql=%.2f\n",
                rows, layer.Seconds, raw.Seconds, psql.Seconds, layer.Seconds / raw.Seconds,
                static_cast<double>(layer.PeakKb) / static_cast<double>(psql.PeakKb));
    return 0;
}
