// Fetching a large SQLite result through the access layer into a result list, as a run
// stores it, against a bare sqlite3_step loop over the same file in the same run. Times are the CPU time
// of the fetching thread, best of several interleaved rounds, so that other programs
// on a busy machine do not decide the ratio.
//
// Usage: fetch_sqlite_bench [rows]   (default 1000000)
#include "db/connection.h"
#include "db/error.h"
#include "results/result_list.h"
#include "run_tables.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <string>
#include <memory>
#include <vector>

namespace
{

constexpr int Columns = 9;
constexpr int Repeats = 5;

void Exec(sqlite3 *ADb, const std::string &ASql)
{
    char *error = nullptr;
    if (sqlite3_exec(ADb, ASql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::exit(1);
    }
}

// Integers, doubles, short and long text, NULLs, a date and binary data in every row
// (8 bytes, and 64 KB in every thousandth row: the widths must not format them).
void MakeDatabase(const QString &APath, long ARows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(APath.toUtf8().constData(), &db);
    Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
             "CREATE TABLE t(id INTEGER PRIMARY KEY, qty INTEGER, price DOUBLE, ratio REAL,"
             " code VARCHAR(12), note TEXT, maybe INTEGER, created DATE, tag BLOB);");
    Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
                 std::to_string(ARows) +
                 ") INSERT INTO t SELECT i, i % 1000, i * 0.25, 1.0 / i, 'C' || (i % 99991),"
                 " 'a longer note about row ' || i || ' that takes some room in the arena',"
                 " CASE WHEN i % 3 = 0 THEN NULL ELSE i END,"
                 " date('2000-01-01', '+' || (i % 9000) || ' days'),"
                 " CASE WHEN i % 1000 = 0 THEN zeroblob(65536)"
                 " ELSE CAST(printf('%08x', i) AS BLOB) END FROM n");
    sqlite3_close(db);
}

// The layer as a run uses it: every row stored into a result list, as the grid keeps it.
double LayerRun(const QString &APath, std::unique_ptr<TResultList> &AStore)
{
    db::TConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1").arg(APath));
    connection.Open();
    auto session = connection.NewSession();
    const double start = ThreadCpuSeconds();
    auto rs = session->Execute(QStringLiteral("SELECT * FROM t"));
    AStore = std::make_unique<TResultList>(rs->Fields());
    for (; !rs->Eof(); rs->MoveNext())
        AStore->AppendFrom(*rs);
    return ThreadCpuSeconds() - start;
}

// The driver alone: every column read into a local variable, nothing kept.
double RawRun(const QString &APath, long &ARows)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(APath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    const double start = ThreadCpuSeconds();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr);
    int64_t integers = 0;
    double doubles = 0;
    size_t texts = 0;
    ARows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < Columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                integers += sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                doubles += sqlite3_column_double(stmt, i);
                break;
            case SQLITE_TEXT: {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                texts += static_cast<size_t>(sqlite3_column_bytes(stmt, i)) + (text[0] & 1);
                break;
            }
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
                texts += static_cast<size_t>(sqlite3_column_bytes(stmt, i)) + (bytes[0] & 1);
                break;
            }
            default:
                break;
            }
        }
        ++ARows;
    }
    sqlite3_finalize(stmt);
    const double seconds = ThreadCpuSeconds() - start;
    sqlite3_close(db);
    if (integers == 42 && doubles == 42 && texts == 42)
        std::puts(""); // keeps the reads from being optimised away
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    // The result list keeps the blocks of a closed result for the next, as in the program.
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fetch.db"));
    MakeDatabase(path, rows);

    double layer = 1e9, raw = 1e9;
    long rawRows = 0;
    size_t textBytes = 0, values = 0, stored = 0;
    try {
        for (int round = 0; round < Repeats; ++round) {
            raw = std::min(raw, RawRun(path, rawRows));
            std::unique_ptr<TResultList> store;
            layer = std::min(layer, LayerRun(path, store));
            values = store->RowCount() * store->ColumnCount();
            stored = store->BytesUsed();
            textBytes = 0;
            for (size_t i = 0; i < store->RowCount(); ++i)
                for (int j = 0; j < store->ColumnCount(); ++j)
                    if (store->Value(i, j).HasBytes())
                        textBytes += store->Value(i, j).Bytes().size();
        }
    } catch (const db::TError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (values != static_cast<size_t>(rawRows) * Columns) {
        std::fprintf(stderr, "the layer read %zu values, the driver %ld rows\n", values, rawRows);
        return 1;
    }
    // What the kept values take beyond the text's own bytes: the layer's own cost.
    const double perValue =
        static_cast<double>(stored - std::min(stored, textBytes)) / static_cast<double>(values);
    std::printf("text_bytes=%zu stored_bytes=%zu values=%zu\n", textBytes, stored, values);
    std::printf("fetch sqlite rows=%ld layer_s=%.3f raw_s=%.3f ratio=%.2f bytes_per_value=%.1f\n",
                rawRows, layer, raw, layer / raw, perValue);
    return 0;
}
