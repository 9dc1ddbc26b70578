// A run of "select * from t" over 1,000,000 rows of 8 mixed columns from SQLite: the
// whole fetch path (access layer, batch thread, result list) against the bare
// sqlite3_step loop that reads every value, in the same process.

#include "run_bench_support.h"

#include <QTemporaryDir>
#include <algorithm>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("bench.db").toUtf8();
    MakeSqliteTable(path, rows);
    db::TConnection connection;
    connection.SetConnectionString("Provider=SQLite;Data Source=" + QString::fromUtf8(path));
    connection.Open();
    const auto session = connection.NewSession();

    double ours = 1e9, raw = 1e9, oursCpuBest = 1e9, rawCpuBest = 1e9;
    size_t bytes = 0, fetched = 0, values = 0, textBytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        size_t rawRows = 0;
        double rawCpu = 0;
        const double rawSeconds = SqliteRawLoop(path, rawRows, rawCpu);
        rawCpuBest = std::min(rawCpuBest, rawCpu);
        raw = std::min(raw, rawSeconds);
        TBenchSink sink;
        const double seconds = RunBatch(session, "select * from t", sink);
        std::fprintf(stderr, "round %d: ours %.3f s (cpu %.3f), raw %.3f s (cpu %.3f)%s\n", round,
                     seconds, sink.CpuSeconds, rawSeconds, rawCpu,
                     round == 0 ? " (ours in fresh memory)" : "");
        ours = std::min(ours, seconds);
        oursCpuBest = std::min(oursCpuBest, sink.CpuSeconds);
        const TResultList &list = *sink.Lists.at(0);
        fetched = list.RowCount();
        values = fetched * list.ColumnCount();
        bytes = list.BytesUsed();
        textBytes = 0;
        for (size_t i = 0; i < fetched; ++i)
            for (int j = 0; j < list.ColumnCount(); ++j)
                if (list.Value(i, j).HasBytes())
                    textBytes += list.Value(i, j).Bytes().size();
        if (rawRows != fetched) {
            std::fprintf(stderr, "row counts differ: %zu against %zu\n", fetched, rawRows);
            return 1;
        }
    }
    // The access layer alone, values read and dropped: the part of the run that is not ours.
    const double layer = LayerOnlySeconds(session, "select * from t");
    double direct = 1e9;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<db::TRecordset> rst = session->Execute("select * from t");
        TResultList list(rst->Fields());
        for (; !rst->Eof(); rst->MoveNext())
            list.AppendFrom(*rst);
        direct = std::min(direct, timer.nsecsElapsed() / 1e9);
    }
    std::fprintf(stderr, "access layer alone %.3f s, with the result list %.3f s\n", layer, direct);
    // The values are 16 bytes each; what the texts' own bytes add is the data, not overhead.
    std::fprintf(stderr, "bytes per value: %.1f of text, %.1f besides\n",
                 double(textBytes) / double(values), double(bytes - textBytes) / double(values));
    std::fprintf(stderr, "cpu time: ours %.3f s, raw %.3f s, ratio %.2f\n", oursCpuBest, rawCpuBest,
                 oursCpuBest / rawCpuBest);
    std::printf("run sqlite rows=%zu ours_s=%.3f raw_s=%.3f ratio=%.2f bytes_per_value=%.1f\n",
                fetched, ours, raw, ours / raw, double(bytes) / double(values));
    return 0;
}
