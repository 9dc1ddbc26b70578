#pragma once

// What the benchmarks share: a real run through TProcess with a sink that keeps
// the result lists, the process's memory figures, and small helpers for hand-built lists.

#include "db/connection.h"
#include "results/process.h"
#include "results/result_list.h"
#include "run_tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <cstdio>
#include <memory>
#include <vector>

// Interleaved rounds of ours and of the bare driver loop; the best of each side counts,
// so that other programs on a shared machine weigh less.
constexpr int Rounds = 7;

// A column of a result list built by hand.
inline db::TField Field(const char *AName, int AType)
{
    db::TField field;
    field.Name = AName;
    field.Type = AType;
    return field;
}

inline double Seconds(const QElapsedTimer &ATimer)
{
    return ATimer.nsecsElapsed() / 1e9;
}

class TBenchSink : public QObject, public TProcessSink
{
public:
    void SetProgress(const QString &) override {}
    void PrintMsg(const QString &AMsg, bool AFlError) override
    {
        if (AFlError)
            Error = AMsg;
    }
    void AddResult(std::shared_ptr<TResultList> AList) override
    {
        Lists.push_back(std::move(AList));
    }
    void ResultDone() override {}
    bool IsEmpty() const override { return Lists.empty(); }
    void RunFinished() override { Loop.quit(); }

    std::vector<std::shared_ptr<TResultList>> Lists;
    QString Error;
    double CpuSeconds = 0; // of all threads, during the run
    QEventLoop Loop;
};

// Runs ASQL as a batch, as the editor does, and returns the seconds until the run is
// over; the fetched lists stay in ASink.
inline double RunBatch(const std::shared_ptr<db::TSession> &ASession, const QString &ASQL,
                       TBenchSink &ASink)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ProcessCpuSeconds();
    auto *process = new TProcess(ASession, ASQL, &ASink, &ASink);
    process->start();
    ASink.Loop.exec();
    process->wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ASink.CpuSeconds = ProcessCpuSeconds() - cpuStart;
    if (!ASink.Error.isEmpty()) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(ASink.Error));
        std::exit(1);
    }
    return seconds;
}

// Best of two reads of AQuery through the access layer alone, values read and dropped.
inline double LayerOnlySeconds(const std::shared_ptr<db::TSession> &ASession, const QString &AQuery)
{
    double best = 1e9;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<db::TRecordset> rst = ASession->Execute(AQuery);
        size_t count = 0;
        for (; !rst->Eof(); rst->MoveNext())
            for (int j = 0; j < rst->FieldCount(); ++j)
                count += rst->Value(j).IsNull() ? 0 : 1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// Resident memory in bytes: "VmRSS" now or "VmHWM", the peak since the last reset.
inline size_t ResidentBytes(const char *AField)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(AField))
            return line.mid(qstrlen(AField) + 1).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// Starts the peak resident size anew from the current one.
inline void ResetPeakResident()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
