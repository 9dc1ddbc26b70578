#include "sqlite_handle.h"

#include "db/error.h"

#include <QFileInfo>
#include <chrono>
#include <memory>
#include <thread>

namespace db
{

namespace
{

// Statements check for a cancel this often (in virtual machine steps), so that a
// cancel stops even a statement that its interrupt arrived too early for.
constexpr int ProgressSteps = 1000;

int ProgressHandler(void *AHandle)
{
    return static_cast<const TSqliteHandle *>(AHandle)->ShouldStop() ? 1 : 0;
}

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TSqliteHandle::TSqliteHandle(const QString &APath, const QString &AMemoryName, int ABusyTimeoutMs,
                             int ACommandTimeoutS)
    : DisplayPath(APath), Memory(!AMemoryName.isEmpty()), BusyTimeoutMs(ABusyTimeoutMs),
      CommandTimeoutS(ACommandTimeoutS)
{
    // NOMUTEX: one thread at a time uses a handle (the connection sees to that), and
    // sqlite3_interrupt is safe from any thread, so SQLite's own lock would only cost.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    QByteArray name;
    if (Memory) {
        flags |= SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
        name = QStringLiteral("file:%1?mode=memory&cache=shared").arg(AMemoryName).toUtf8();
    } else {
        // Without SQLITE_OPEN_CREATE and without URI names: a mistyped path is an
        // error, never a new empty database, and the path is taken literally.
        const QFileInfo info(APath);
        if (APath.isEmpty())
            throw TError(QStringLiteral("The connection string names no database file "
                                        "(Data Source=...)."));
        if (info.isDir())
            throw TError(
                QStringLiteral("\"%1\" is a folder, not an SQLite database file.").arg(APath));
        if (!info.exists())
            throw TError(QStringLiteral("The database file \"%1\" does not exist.").arg(APath));
        name = QFile::encodeName(APath);
    }

    const int rc = sqlite3_open_v2(name.constData(), &Handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason =
            QString::fromUtf8(Handle ? sqlite3_errmsg(Handle) : sqlite3_errstr(rc));
        sqlite3_close_v2(Handle);
        throw TError(QStringLiteral("Cannot open the database \"%1\": %2.").arg(APath, reason));
    }
    sqlite3_extended_result_codes(Handle, 1);
    sqlite3_busy_timeout(Handle, BusyTimeoutMs);
    sqlite3_progress_handler(Handle, ProgressSteps, ProgressHandler, this);

    // SQLite reads the file only on first use: read its schema now, so that a file
    // that is no database, a damaged one or one locked by another process is
    // reported at connect time rather than at the first query.
    sqlite3_stmt *stmt = nullptr;
    int check = Prepare("SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (check == SQLITE_OK) {
        check = Step(stmt, true);
        if (check == SQLITE_ROW)
            check = SQLITE_OK;
    }
    const QString reason = check == SQLITE_OK ? QString() : Message(check);
    sqlite3_finalize(stmt);
    if (check == SQLITE_OK && Memory)
        check = sqlite3_exec(Handle, "PRAGMA read_uncommitted = 1", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        sqlite3_close_v2(Handle);
        Handle = nullptr;
        // Most reasons name the file already.
        if (reason.contains(APath))
            throw TError(reason);
        throw TError(QStringLiteral("Cannot open the database \"%1\": %2").arg(APath, reason));
    }
}

void TSqliteHandle::Attach(const QString &AName, const QString &APath)
{
    const QFileInfo info(APath);
    if (info.isDir() || !info.exists())
        throw TError(QStringLiteral("Cannot attach \"%1\" as %2: the database file does not "
                                    "exist.")
                         .arg(APath, AName));
    // An in-memory connection reads file names as URIs; "./" keeps a path a path.
    const QByteArray path = QFile::encodeName(
        Memory && APath.startsWith(QLatin1String("file:")) ? "./" + APath : APath);
    const QByteArray name = AName.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    int rc = Prepare("ATTACH DATABASE ?1 AS ?2", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, path.constData(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, name.constData(), static_cast<int>(name.size()), SQLITE_STATIC);
        rc = Step(stmt, true);
    }
    const QString reason = Message(rc);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw TError(QStringLiteral("Cannot attach \"%1\" as %2: %3").arg(APath, AName, reason));
}

TSqliteHandle::~TSqliteHandle()
{
    // close_v2: a statement someone forgot would keep the handle alive, not crash.
    sqlite3_close_v2(Handle);
}

void TSqliteHandle::Interrupt()
{
    CancelRequested.store(true);
    sqlite3_interrupt(Handle);
}

void TSqliteHandle::Abandon()
{
    IsAbandoned.store(true);
    sqlite3_interrupt(Handle);
}

bool TSqliteHandle::WaitForLock(int ACode, int &AWaitedMs) const
{
    if (!Memory || (ACode & 0xff) != SQLITE_LOCKED || AWaitedMs >= BusyTimeoutMs || Cancelled())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    AWaitedMs += 2;
    return true;
}

int TSqliteHandle::Prepare(const char *ASql, int ASize, sqlite3_stmt **AStmt, const char **ATail)
{
    int waited = 0;
    int rc;
    while ((rc = sqlite3_prepare_v2(Handle, ASql, ASize, AStmt, ATail)) != SQLITE_OK &&
           WaitForLock(rc, waited)) {
    }
    return rc;
}

bool TSqliteHandle::ShouldStop() const
{
    if (Cancelled())
        return true;
    const int64_t deadline = Deadline.load(std::memory_order_relaxed);
    if (deadline == 0 || SteadyNanoseconds() < deadline)
        return false;
    TimedOut.store(true);
    return true;
}

int TSqliteHandle::Step(sqlite3_stmt *AStmt, bool AFirst)
{
    if (!AFirst)
        return sqlite3_step(AStmt);
    // The command timeout covers the work up to the first row (all of it for a
    // statement without rows), not the reading of a long result.
    if (CommandTimeoutS > 0) {
        TimedOut.store(false);
        Deadline.store(SteadyNanoseconds() + CommandTimeoutS * int64_t(1000000000));
    }
    int rc = sqlite3_step(AStmt);
    int waited = 0;
    while (rc != SQLITE_ROW && rc != SQLITE_DONE && WaitForLock(rc, waited)) {
        sqlite3_reset(AStmt);
        rc = sqlite3_step(AStmt);
    }
    Deadline.store(0);
    return rc;
}

QString TSqliteHandle::Message(int ACode) const
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(Handle));
    switch (ACode & 0xff) {
    case SQLITE_INTERRUPT:
        if (Abandoned())
            return QStringLiteral("The connection was closed; the statement was cancelled.");
        if (TimedOut.load())
            return QStringLiteral("The statement was stopped: it ran longer than the command "
                                  "timeout of %1 seconds.")
                .arg(CommandTimeoutS);
        return QStringLiteral("The statement was interrupted (cancelled).");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The database \"%1\" is locked by another connection and stayed "
                              "locked for %2 seconds (%3).")
            .arg(DisplayPath)
            .arg(BusyTimeoutMs / 1000.0)
            .arg(text);
    case SQLITE_NOTADB:
        return QStringLiteral("\"%1\" is not an SQLite database (%2).").arg(DisplayPath, text);
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return QStringLiteral("%1 (database \"%2\").").arg(text, DisplayPath);
    default:
        return text;
    }
}

void TSqliteHandle::Fail(int ACode, const QString &AMessage) const
{
    const int primary = ACode & 0xff;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_NOTADB)
        IsBroken.store(true);
    throw TError(AMessage.isEmpty() ? Message(ACode) : AMessage);
}

} // namespace db
