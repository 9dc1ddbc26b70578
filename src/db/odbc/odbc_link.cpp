#include "odbc_link.h"

#include "db/error.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace db
{

namespace
{

QString ClosedMessage()
{
    return QStringLiteral("The connection was closed; the statement was cancelled.");
}

// SQLSTATEs of a connection that is gone: class 08, and "connection not open".
bool IsConnectionLost(const QString &AState)
{
    return AState.startsWith(QLatin1String("08")) || AState == QLatin1String("HYT01");
}

// One login, run on a thread of its own: some drivers (FreeTDS) wait for ever on a
// server that accepts the connection and never answers, whatever the login timeout.
// The caller waits for the timeout; a login given up on ends on its thread, which then
// disconnects and frees the handle.
struct TLogin {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool GivenUp = false;
    SQLRETURN Rc = SQL_ERROR;
};

SQLRETURN Login(const std::shared_ptr<TOdbcHandle> &AConnection, const QString &AConnectString,
                int ATimeoutS)
{
    auto login = std::make_shared<TLogin>();
    std::thread([login, AConnection, text = AConnectString] {
        const SQLRETURN rc = SQLDriverConnectW(AConnection->Get(), nullptr, OdbcWide(text),
                                               SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        std::lock_guard lock(login->Lock);
        login->Rc = rc;
        login->Finished = true;
        login->Done.notify_all();
        if (login->GivenUp && SQL_SUCCEEDED(rc))
            SQLDisconnect(AConnection->Get());
    }).detach();
    std::unique_lock lock(login->Lock);
    // The driver's own timeout counts first; the margin covers its name lookups.
    const auto wait = std::chrono::seconds(ATimeoutS > 0 ? ATimeoutS + 5 : 24 * 3600);
    if (!login->Done.wait_for(lock, wait, [&] { return login->Finished; })) {
        login->GivenUp = true;
        throw TError(QStringLiteral("The server did not answer within %1 seconds.")
                         .arg(ATimeoutS));
    }
    return login->Rc;
}

} // namespace

TOdbcLink::TOdbcLink(const QString &AConnectString, int ALoginTimeoutS, int ACommandTimeoutS)
    : Connection(std::make_shared<TOdbcHandle>(SQL_HANDLE_DBC, OdbcEnvironment())),
      ConnectString(AConnectString), LoginTimeoutS(ALoginTimeoutS)
{
    SQLSetConnectAttrW(Dbc(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(ALoginTimeoutS)), 0);
    const SQLRETURN rc = Login(Connection, AConnectString, ALoginTimeoutS);
    if (!SQL_SUCCEEDED(rc))
        throw TError(OdbcMessage(OdbcDiagnostics(SQL_HANDLE_DBC, Dbc()),
                                 QStringLiteral("The ODBC driver refused the connection.")));
    Driver = OdbcInfoText(Dbc(), SQL_DRIVER_NAME);
    const bool multipleResults = OdbcInfoText(Dbc(), SQL_MULT_RESULT_SETS) == QLatin1String("Y");
    DriverTraits = OdbcDriverTraits(Driver, multipleResults);
    SQLGetInfoW(Dbc(), SQL_GETDATA_EXTENSIONS, &GetData, sizeof GetData, nullptr);
    Statement = std::make_unique<TOdbcHandle>(SQL_HANDLE_STMT, Dbc());
    if (ACommandTimeoutS > 0)
        SQLSetStmtAttrW(Stmt(), SQL_ATTR_QUERY_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(ACommandTimeoutS)), 0);
    if (DriverTraits.KillQuery)
        ReadServerThread();
}

TOdbcLink::~TOdbcLink()
{
    if (Killer.joinable())
        Killer.join();
    Statement.reset();
    SQLDisconnect(Dbc());
}

void TOdbcLink::Begin()
{
    EndBatch();
    Incoming.clear();
    if (Abandoned)
        throw TError(ClosedMessage());
    // A cancel that came before the statement started still stops it.
    if (Cancelled)
        throw TError(QStringLiteral("The statement was cancelled."));
}

void TOdbcLink::EndBatch()
{
    if (Running || Reader)
        SQLFreeStmt(Stmt(), SQL_CLOSE);
    Unbind();
    Pending.clear();
    Running = false;
    Reader = nullptr;
}

void TOdbcLink::Unbind()
{
    SQLFreeStmt(Stmt(), SQL_UNBIND);
    SQLSetStmtAttrW(Stmt(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(Stmt(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttrW(Stmt(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

SQLRETURN TOdbcLink::Check(SQLRETURN ARc)
{
    if (ARc == SQL_SUCCESS || ARc == SQL_NO_DATA)
        return ARc;
    const std::vector<TOdbcDiag> diags = OdbcDiagnostics(SQL_HANDLE_STMT, Stmt());
    if (ARc == SQL_SUCCESS_WITH_INFO) {
        for (const TOdbcDiag &diag : diags)
            // Truncation is the layer's own affair: it reads such values whole.
            if (diag.State != QLatin1String("01004") && !diag.Text.isEmpty())
                Incoming << diag.Text;
        return ARc;
    }
    NoteBroken(diags);
    if (Abandoned)
        Fail(ClosedMessage());
    if (ARc == SQL_INVALID_HANDLE)
        Fail(QStringLiteral("The ODBC driver reported an invalid handle."));
    if (ARc == SQL_NEED_DATA || ARc == SQL_STILL_EXECUTING)
        Fail(QStringLiteral("The ODBC driver asked for data the statement does not give."));
    Fail(OdbcMessage(diags, Cancelled ? QStringLiteral("The statement was cancelled.")
                                      : QStringLiteral("The ODBC driver reported an error.")));
}

void TOdbcLink::Fail(const QString &AMessage)
{
    EndBatch();
    PublishMessages();
    throw TError(AMessage);
}

void TOdbcLink::CheckRunning() const
{
    if (Abandoned)
        throw TError(ClosedMessage());
    if (Cancelled)
        throw TError(QStringLiteral("The statement was cancelled."));
}

void TOdbcLink::NoteBroken(const std::vector<TOdbcDiag> &ADiags)
{
    for (const TOdbcDiag &diag : ADiags)
        if (IsConnectionLost(diag.State))
            Broken = true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttrW(Dbc(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE)
        Broken = true;
}

void TOdbcLink::PublishMessages()
{
    Shown = Incoming;
    Incoming.clear();
}

void TOdbcLink::SetInCall(bool AInCall)
{
    std::lock_guard lock(CallLock);
    InCall = AInCall;
}

void TOdbcLink::Cancel()
{
    std::lock_guard lock(CallLock);
    Cancelled = true;
    // Only while the driver works: some drivers close the cursor on a cancel between
    // calls, under the thread that reads it. The flag stops that thread's next call.
    if (!InCall)
        return;
    if (!DriverTraits.KillQuery) {
        SQLCancel(Stmt());
        return;
    }
    // One KILL at a time; the one under way stops this call too. Connecting takes a
    // round trip or more, so it is not done on the caller's thread.
    if (ServerThread < 0 || Killing.exchange(true))
        return;
    if (Killer.joinable())
        Killer.join(); // ended: Killing was false
    Killer = std::thread([this] { Kill(); });
}

void TOdbcLink::ReadServerThread()
{
    qint64 id = -1;
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLExecDirectW(Stmt(), OdbcWide(QStringLiteral("SELECT CONNECTION_ID()")),
                                     SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(Stmt())) &&
        SQL_SUCCEEDED(SQLGetData(Stmt(), 1, SQL_C_SBIGINT, &id, 0, &indicator)) &&
        indicator != SQL_NULL_DATA)
        ServerThread = id;
    SQLFreeStmt(Stmt(), SQL_CLOSE);
}

void TOdbcLink::Kill()
{
    try {
        const auto killer = std::make_shared<TOdbcHandle>(SQL_HANDLE_DBC, OdbcEnvironment());
        SQLSetConnectAttrW(killer->Get(), SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(LoginTimeoutS)), 0);
        if (SQL_SUCCEEDED(Login(killer, ConnectString, LoginTimeoutS))) {
            {
                TOdbcHandle statement(SQL_HANDLE_STMT, killer->Get());
                std::lock_guard lock(CallLock);
                if (InCall && Cancelled)
                    SQLExecDirectW(statement.Get(),
                                   OdbcWide(QStringLiteral("KILL QUERY %1").arg(ServerThread)),
                                   SQL_NTS);
            }
            SQLDisconnect(killer->Get());
        }
    } catch (const TError &) {
        // The server cannot be reached: the statement then fails on its own.
    }
    Killing = false;
}

void TOdbcLink::ClearCancel()
{
    Cancelled = false;
}

void TOdbcLink::Abandon()
{
    Abandoned = true;
    Cancel();
}

} // namespace db
