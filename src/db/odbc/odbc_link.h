#pragma once

#include "odbc_api.h"
#include "odbc_connect.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace db
{

class TOdbcRecordset;

// One ODBC connection and its one statement handle, shared by the session and the
// recordsets of the running batch, so that a recordset kept a little longer than its
// session never uses freed handles. Used by one thread at a time, except Cancel and
// Abandon, which may come from any thread: a cancel reaches the driver only while a
// call runs, and the call does not end until the cancel has been delivered.
class TOdbcLink
{
public:
    // Connects with the ODBC connection string; a failure raises TError with the
    // driver's message.
    TOdbcLink(const QString &AConnectString, int ALoginTimeoutS, int ACommandTimeoutS);
    ~TOdbcLink();
    TOdbcLink(const TOdbcLink &) = delete;
    TOdbcLink &operator=(const TOdbcLink &) = delete;

    SQLHDBC Dbc() const { return Connection->Get(); }
    SQLHSTMT Stmt() const { return Statement->Get(); }
    const TOdbcDriverTraits &Traits() const { return DriverTraits; }
    // The driver's library as it names itself, and what SQLGetData allows.
    const QString &DriverName() const { return Driver; }
    SQLUINTEGER GetDataExtensions() const { return GetData; }

    // Starts a call (a batch, a schema read): ends what runs, forgets an earlier cancel.
    void Begin();
    // Ends the running batch: closes the cursor, drops its results and the bindings.
    void EndBatch();
    // Lets go of the bindings of the statement handle.
    void Unbind();

    // Runs a driver call that may take long on the statement handle, so that a cancel
    // reaches it, and checks its return code.
    template <typename TCall> SQLRETURN Call(TCall ACall)
    {
        SetInCall(true);
        const SQLRETURN rc = ACall();
        // Waits for a cancel being delivered, so that it never reaches a later call.
        SetInCall(false);
        return Check(rc);
    }
    // Checks the return code of a call on the statement handle: informational messages
    // join Incoming; an error raises TError with the driver's message after ending the
    // batch, and notes a lost connection.
    SQLRETURN Check(SQLRETURN ARc);
    [[noreturn]] void Fail(const QString &AMessage);
    // Raises TError when the session was given up or the statement cancelled.
    void CheckRunning() const;

    // Statements of a split batch not yet sent, and the recordset reading the batch.
    QStringList Pending;
    TOdbcRecordset *Reader = nullptr;
    bool Running = false;

    // Messages that arrived since the last step handed them over, and those of the last
    // step (what Messages() shows).
    QStringList Incoming;
    QStringList Shown;
    void PublishMessages();

    // A cancel is kept until ClearCancel, so that one asked for a moment before a
    // statement starts still stops it.
    void Cancel();
    void ClearCancel();
    void Abandon();
    bool IsBroken() const { return Broken.load() || Abandoned.load(); }

private:
    void NoteBroken(const std::vector<TOdbcDiag> &ADiags);
    void SetInCall(bool AInCall);
    // The server's number of this session, for KILL QUERY.
    void ReadServerThread();
    // Runs on Killer: KILL QUERY over a connection of its own, sent only while the
    // cancelled call still runs.
    void Kill();

    // Shared with the thread that connects, which may outlive a login given up on.
    std::shared_ptr<TOdbcHandle> Connection;
    std::unique_ptr<TOdbcHandle> Statement;
    TOdbcDriverTraits DriverTraits;
    QString Driver;
    SQLUINTEGER GetData = 0;
    const QString ConnectString;
    const int LoginTimeoutS;
    qint64 ServerThread = -1;
    // Held while a cancel is delivered and while a call starts or ends.
    std::mutex CallLock;
    bool InCall = false;
    std::thread Killer;
    std::atomic<bool> Killing{false};
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Broken{false};
    std::atomic<bool> Abandoned{false};
};

} // namespace db
