#pragma once

#include "db/connection.h"

#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class TResultList;

// What a run hands to the window thread. Every call arrives on the window thread
// while the run waits for it to return.
class TProcessSink
{
public:
    virtual ~TProcessSink() = default;
    // Status text of the run (empty at the end).
    virtual void SetProgress(const QString &AText) = 0;
    // A message: a plain one joins the current message box, an error opens its own.
    virtual void PrintMsg(const QString &AMsg, bool AFlError) = 0;
    // A fetched result set; the sink owns it from now on. Messages after it open a new box.
    virtual void AddResult(std::unique_ptr<TResultList> AList) = 0;
    // True when the run has shown nothing at all so far.
    virtual bool IsEmpty() const = 0;
    // The run is over: lay out what was produced and return to idle.
    virtual void RunFinished() = 0;
};

// Runs one batch on a session of its own thread: fetches every open result set, hands
// messages and results to the window thread, and deletes itself when done.
class TProcess : public QThread
{
    Q_OBJECT

public:
    // The sink must be a QObject living on the window thread; if it is destroyed during
    // the run, the remaining hand-offs are dropped and the run just ends.
    TProcess(std::shared_ptr<db::TSession> ASession, const QString &ASQL, TProcessSink *ASink,
             QObject *ASinkObject);

    // Raises the stop flag and cancels the batch: the statement that runs now, or the
    // batch as soon as it starts. However often it is asked, one cancel request at a
    // time goes to the server.
    void Stop();
    bool Terminated() const { return Token.Cancelled(); }

    const QString SQL;

    // At most this many open result sets are fetched per run.
    static constexpr int MaxResultSets = 100;
    // Progress is shown at every multiple of this count of rows and messages.
    static constexpr int ProgressStep = 10000;

protected:
    void run() override;

private:
    // Runs AStep on the window thread and waits until it has finished.
    void Show(const std::function<void(TProcessSink &)> &AStep);
    void PrintMessages(db::TSession &ASession);
    void CountItem();

    std::shared_ptr<db::TSession> Session;
    TProcessSink *Sink;
    QPointer<QObject> SinkObject;
    // The stop flag; the session keeps a stop that comes before the batch or between
    // two of its statements, so it is asked for once.
    db::TCancelToken Token;
    int RecordCount = 0;
};
