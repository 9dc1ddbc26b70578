#pragma once

#include "pg_cancel.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <libpq-fe.h>
#include <memory>

namespace db
{

class TPgRecordset;

// One libpq connection, shared by its session and the recordsets of the running batch,
// so that a recordset kept a little longer than its session never reads a freed
// connection. Used by one thread at a time, except Cancel.
class TPgLink
{
public:
    // Takes ownership of an open connection.
    explicit TPgLink(PGconn *AConn);
    ~TPgLink();
    TPgLink(const TPgLink &) = delete;
    TPgLink &operator=(const TPgLink &) = delete;

    PGconn *Conn() const { return Connection; }

    // Sends a batch; the results are then read with NextResult.
    void Send(const QString &ABatch);
    // Runs one query with text parameters (null: SQL NULL) to its end and returns its
    // last result, or null when the connection failed; a cancel stops it like a batch.
    PGresult *Exec(const char *ASql, int ACount, const char *const *AValues);
    // The same for any asynchronous libpq call: ASend sends it (PQsend...), and its
    // last result is returned.
    template <class TSend> PGresult *Await(TSend ASend)
    {
        Cancels.WaitIdle();
        if (!ASend()) {
            NoteConnectionState();
            return nullptr;
        }
        Running = true;
        Cancels.QueryStarted();
        PGresult *last = nullptr;
        while (PGresult *result = NextResult()) {
            PQclear(last);
            last = result;
        }
        return last;
    }
    // The next result of the running batch, or null when it has ended. Notes a lost
    // connection.
    PGresult *NextResult();
    // Ends the running batch, if any: cancels it and reads what is left.
    void AbortBatch();
    // Reads what is left of the running batch without cancelling it.
    void FinishBatch();
    // Raises TError once the session has been given up.
    void CheckUsable() const;
    // True for a result that reports a failure.
    static bool IsError(const PGresult *AResult);
    // Raises the error of a failed result (which it frees), after reading the rest.
    [[noreturn]] void Fail(PGresult *AResult);
    // Raises the connection's own error (a lost connection, a failed send).
    [[noreturn]] void FailConnection();

    // The recordset that reads the running batch; recordsets of earlier statements
    // are no longer it.
    TPgRecordset *Reader = nullptr;
    bool BatchRunning() const { return Running; }

    // Messages that arrived since the last step handed them over, and those of the
    // last step (what Messages() shows).
    QStringList Incoming;
    QStringList Shown;
    void PublishMessages();

    // From any thread: cancels the running batch, or the next one to be sent.
    void Cancel() { Cancels.Request(); }
    // Forgets a kept cancel: the caller starts a new batch.
    void ClearCancel() { Cancels.Clear(); }
    // Cancels and makes every later batch fail: the session is being given up.
    void Abandon();
    bool IsBroken() const { return Broken.load() || Abandoned.load(); }

private:
    static void NoticeProcessor(void *AArg, const char *AMessage);
    void NoteConnectionState();

    PGconn *Connection;
    // Made right after connecting, so that a cancel never has to touch the connection
    // that another thread is reading.
    TPgCancel Cancels;
    bool Running = false;
    std::atomic<bool> Broken{false};
    std::atomic<bool> Abandoned{false};
};

} // namespace db
