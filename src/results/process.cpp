#include "results/process.h"

#include "db/error.h"
#include "platform/worker_thread.h"
#include "results/result_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <new>

namespace
{
const QString StoppedText = QStringLiteral("Выполнение прервано пользователем");

// An end of the run decided here rather than by the database.
class TRunEnd : public db::TError
{
public:
    using db::TError::TError;
};
} // namespace

TProcess::TProcess(std::shared_ptr<db::TSession> ASession, const QString &ASQL, TProcessSink *ASink,
                   QObject *ASinkObject)
    : SQL(ASQL), Session(std::move(ASession)), Sink(ASink), SinkObject(ASinkObject)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TProcess::Stop()
{
    // Without a cancel a long statement would run to its end before the flag is seen.
    Token.Cancel();
}

void TProcess::Show(const std::function<void(TProcessSink &)> &AStep)
{
    // The guard is read only on the window thread, where the sink is destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, &AStep] {
            if (SinkObject)
                AStep(*Sink);
        },
        Qt::BlockingQueuedConnection);
}

void TProcess::ShowProgress(const QString &AText)
{
    // Waiting here would hold the fetch up whenever the window thread paints.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sinkObject = SinkObject, sink = Sink, AText] {
            if (sinkObject)
                sink->SetProgress(AText);
        },
        Qt::QueuedConnection);
}

void TProcess::CountItem()
{
    if (++RecordCount % ProgressStep == 0)
        ShowProgress(QStringLiteral("Получено: %1").arg(RecordCount));
}

void TProcess::FetchRows(db::TRecordset &ARecordset)
{
    auto list = std::make_shared<TResultList>(ARecordset.Fields());
    list->BeginFill();
    bool added = false;
    QElapsedTimer clock;
    clock.start();
    // The rows fetched before a failure or a stop are still shown.
    const auto done = [&] {
        list->EndFill();
        Show([&](TProcessSink &ASink) {
            if (!added)
                ASink.AddResult(list);
            ASink.ResultDone();
        });
    };
    try {
        while (!ARecordset.Eof()) {
            if (Terminated())
                throw TRunEnd(StoppedText);
            list->AppendFrom(ARecordset);
            CountItem();
            if (!added && list->RowCount() % 64 == 0 && clock.elapsed() >= FirstScreenMs) {
                added = true;
                Show([&](TProcessSink &ASink) { ASink.AddResult(list); });
            }
            ARecordset.MoveNext();
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

void TProcess::PrintMessages(db::TSession &ASession)
{
    const QStringList messages = ASession.Messages();
    for (const QString &message : messages) {
        Show([&](TProcessSink &ASink) { ASink.PrintMsg(message, false); });
        CountItem();
    }
}

void TProcess::run()
{
    platform::ClearInheritedVectorState();
    RecordCount = 0;
    int openCount = 0;
    QString error;
    std::unique_ptr<db::TRecordset> rst;
    Show([](TProcessSink &ASink) { ASink.SetProgress(QStringLiteral("Выполнение...")); });
    try {
        auto checkStop = [this] {
            if (Terminated())
                throw TRunEnd(StoppedText);
        };
        rst = Session->Execute(SQL, Token);
        while (rst) {
            checkStop();
            PrintMessages(*Session);
            checkStop();
            if (rst->IsOpen()) {
                if (++openCount > MaxResultSets)
                    throw TRunEnd(QStringLiteral("Превышено максимальное число наборов данных."));
                FetchRows(*rst);
            }
            rst = rst->NextRecordset();
        }
        // Messages of the last statement arrive with the end of the batch.
        PrintMessages(*Session);
        Show([](TProcessSink &ASink) {
            if (ASink.IsEmpty())
                ASink.PrintMsg(QStringLiteral("The command completed with no results returned"),
                               false);
        });
    } catch (const TRunEnd &e) {
        error = e.Message();
    } catch (const db::TError &e) {
        // The server's messages that came with the failing step come before its error.
        if (!Terminated()) {
            try {
                PrintMessages(*Session);
            } catch (...) {
            }
        }
        error = e.Message();
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("Недостаточно памяти: получены не все строки результата.");
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    if (!error.isEmpty()) {
        // A cancelled statement fails with the server's own words; the user asked for a stop.
        if (Terminated())
            error = StoppedText;
        Show([&](TProcessSink &ASink) { ASink.PrintMsg(error, true); });
    }
    Show([](TProcessSink &ASink) { ASink.SetProgress(QStringLiteral("Завершение...")); });
    if (rst) {
        try {
            rst->Close();
        } catch (...) {
        }
        rst.reset();
    }
    Show([](TProcessSink &ASink) {
        ASink.SetProgress(QString());
        ASink.RunFinished();
    });
}
