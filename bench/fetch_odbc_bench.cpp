// Reads 1,000,000 rows of 8 mixed columns from the PostgreSQL test server through the
// PostgreSQL ODBC driver: through the access layer into stored values, against a bare
// ODBC loop with bound column arrays that reads every value, in the same run. Each
// reader runs in a process of its own, best of three taken in turns.
//
//   ./test's servers (KESTROVA_TEST_PG*, ODBCSYSINI) must be in the environment:
//   build/bench/fetch_odbc_bench [rows]

#include "db/error.h"
#include "db/provider.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Returns an empty string when the variable is unset, so callers test with empty().
std::string Env(const char *AName)
{
    const char *value = std::getenv(AName);
    return value ? value : "";
}

// generate_series yields rows 1 to ARows with eight columns: integer, float, short text, long
// text, an integer that is NULL on every fifth row, date, numeric(12,2) and boolean.
std::string Query(long ARows)
{
    return "SELECT g AS id, g * 1.5::float8 AS amount, 'name ' || g AS short_text, "
           "repeat('a longer text value ', 3) || g AS long_text, "
           "CASE WHEN g % 5 = 0 THEN NULL ELSE g % 1000 END AS maybe_null, "
           "DATE '2020-01-01' + (g % 3650) AS day, (g / 100.0)::numeric(12,2) AS price, "
           "g % 2 = 0 AS flag FROM generate_series(1, " +
           std::to_string(ARows) + ") g";
}

std::string OdbcString()
{
    // The driver name must be defined in the ODBC set-up that ODBCSYSINI points to.
    return "Driver={PostgreSQL Unicode};Server=" + Env("KESTROVA_TEST_PGHOST") +
           ";Port=" + Env("KESTROVA_TEST_PGPORT") + ";Database=" + Env("KESTROVA_TEST_PGDATABASE") +
           ";UID=" + Env("KESTROVA_TEST_PGUSER") + ";PWD=" + Env("KESTROVA_TEST_PGPASSWORD");
}

double Seconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// The layer, the way the result panel uses it: every value copied into storage. Prints
// rows, seconds and the bytes kept besides the bytes of text, decimals and binary data.
int RunLayer(long ARows)
{
    // The session opens before the clock starts, so connecting is not timed.
    auto session = db::FindProvider("MSDASQL")->OpenSession(
        db::TConnectionItems::Parse(QString::fromStdString("Provider=MSDASQL;" + OdbcString())),
        {});
    const auto start = std::chrono::steady_clock::now();
    // Each value is copied into the arena, so the stored values no longer depend on the rowset's
    // current row.
    db::TArena arena;
    std::vector<std::vector<db::TValue>> blocks; // no re-copying as the rows grow
    long rows = 0;
    size_t values = 0, textBytes = 0;
    auto rs = session->Execute(QString::fromStdString(Query(ARows)));
    const int columns = rs->FieldCount();
    for (; !rs->Eof(); rs->MoveNext(), ++rows) {
        // A new block starts when adding one row's columns would pass 65,536 values. With 8
        // columns that is 8,192 rows per block, and 1,000,000 rows fill 123 blocks. The reserve
        // means push_back never reallocates.
        if (blocks.empty() || blocks.back().size() + columns > 65536) {
            blocks.emplace_back();
            blocks.back().reserve(65536);
        }
        for (int c = 0; c < columns; ++c) {
            const db::TValue value = rs->Value(c).CopyTo(arena);
            textBytes += value.HasBytes() ? value.Bytes().size() : 0;
            blocks.back().push_back(value);
            ++values;
        }
    }
    const double seconds = Seconds(start);
    // Sums the reserved slots rather than the used ones. The partly filled last block is therefore
    // included: 123 × 65,536 slots over 8,000,000 values comes to about 1.008 × sizeof(TValue) per
    // value.
    size_t kept = 0;
    for (const auto &block : blocks)
        kept += block.capacity() * sizeof(db::TValue);
    // The line "rows seconds bytes-per-value" is what Child parses from the pipe.
    std::printf("%ld %.3f %.2f\n", rows, seconds,
                static_cast<double>(kept) / static_cast<double>(values));
    (void)textBytes;
    return 0;
}

// The driver alone: a block cursor of 256 rows over bound column arrays, each value read.
int RunRaw(long ARows)
{
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC 3 behaviour must be declared on the environment before a connection handle can be
    // allocated.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string connect = OdbcString();
    // SQL_DRIVER_NOPROMPT makes a bad connection string fail instead of asking for input.
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connect.c_str(), SQL_NTS, nullptr,
                                        0, nullptr, SQL_DRIVER_NOPROMPT)))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // As in RunLayer, the clock starts after connecting, so both readers time the same work.
    const auto start = std::chrono::steady_clock::now();
    const std::string query = Query(ARows);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)query.c_str(), SQL_NTS)))
        return 1;
    constexpr SQLULEN block = 256;
    struct TBound {
        SQLSMALLINT Type;
        SQLLEN Width;
        std::vector<char> Data;
        std::vector<SQLLEN> Size;
    };
    // The C types the layer asks for: numbers and dates as such, text as wide
    // characters, decimals as their digits.
    std::vector<TBound> bound;
    // The widths are bytes per row: 8 for the numbers, a 6-byte SQL_DATE_STRUCT for dates, 48
    // characters for the decimal digits, and 4,098 bytes for wide text. The long-text column here
    // stays well under that width.
    for (const auto &[type, width] :
         std::initializer_list<std::pair<SQLSMALLINT, SQLLEN>>{{SQL_C_SBIGINT, 8},
                                                               {SQL_C_DOUBLE, 8},
                                                               {SQL_C_WCHAR, 4098},
                                                               {SQL_C_WCHAR, 4098},
                                                               {SQL_C_SBIGINT, 8},
                                                               {SQL_C_TYPE_DATE, 6},
                                                               {SQL_C_CHAR, 48},
                                                               {SQL_C_WCHAR, 4098}})
        bound.push_back({type, width, {}, {}});
    SQLULEN fetched = 0;
    // Each SQLFetch fills up to 256 rows, and fetched receives how many it actually filled. For
    // 1,000,000 rows that is 3,906 full fetches and a last one of 64.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (size_t i = 0; i < bound.size(); ++i) {
        // The binding is column-wise: each column has its own array of block × Width bytes, so row
        // r's value starts at Data[r * Width].
        bound[i].Data.resize(bound[i].Width * block);
        bound[i].Size.resize(block);
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), bound[i].Type, bound[i].Data.data(),
                   bound[i].Width, bound[i].Size.data());
    }
    long rows = 0;
    size_t touched = 0;
    // The loop ends when SQLFetch returns SQL_NO_DATA or an error, since neither counts as
    // succeeded.
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLULEN r = 0; r < fetched; ++r, ++rows)
            for (const TBound &column : bound)
                if (column.Size[r] != SQL_NULL_DATA)
                    touched += static_cast<unsigned char>(column.Data[r * column.Width]);
    }
    // The third number is parsed by Child as bytes per value; main reads only the rows and seconds
    // of the raw runs.
    std::printf("%ld %.3f %zu\n", rows, Seconds(start), touched);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

struct TRun {
    long Rows = 0;
    double Seconds = 0;
    double BytesPerValue = 0;
};

// Re-runs this program through /proc/self/exe with the mode and row count, its stdout sent into a
// pipe. The parent reads until end of file and then waits. Any failed exit, including 127 when
// exec fails, prints the captured output and ends the whole benchmark.
TRun Child(const std::string &AMode, long ARows)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        execl("/proc/self/exe", "fetch_odbc_bench", AMode.c_str(), std::to_string(ARows).c_str(),
              nullptr);
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed: %s\n", AMode.c_str(), output.c_str());
        std::exit(1);
    }
    TRun run;
    // Parses the child's "rows seconds third-number" line.
    std::sscanf(output.c_str(), "%ld %lf %lf", &run.Rows, &run.Seconds, &run.BytesPerValue);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // The --layer and --raw modes are the child side of Child; they measure one reader and exit.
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
    if (Env("KESTROVA_TEST_PGHOST").empty() || Env("ODBCSYSINI").empty()) {
        std::fprintf(stderr, "no server or ODBC set-up: take the environment of ./test\n");
        return 1;
    }
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    TRun layer, raw;
    // Starting at 1e9 lets the first round's times replace these.
    layer.Seconds = raw.Seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        const TRun l = Child("--layer", rows);
        const TRun r = Child("--raw", rows);
        // Both readers must return exactly the requested row count; otherwise their times are not
        // comparable.
        if (l.Rows != rows || r.Rows != rows) {
            std::fprintf(stderr, "rows read: layer %ld, raw %ld\n", l.Rows, r.Rows);
            return 1;
        }
        // The whole layer run with the best time is kept, so the bytes per value reported come
        // from that same run.
        if (l.Seconds < layer.Seconds)
            layer = l;
        raw.Seconds = std::min(raw.Seconds, r.Seconds);
    }
    std::printf("fetch odbc rows=%ld layer_s=%.3f raw_s=%.3f ratio=%.2f bytes_per_value=%.1f\n",
                rows, layer.Seconds, raw.Seconds, layer.Seconds / raw.Seconds, layer.BytesPerValue);
    return 0;
}
