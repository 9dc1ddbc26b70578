#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <sqlite3.h>

namespace db
{

// One open SQLite database connection. Statements and recordsets that use it hold a
// shared reference, so it is closed only after the last of them is gone, and never
// while another thread interrupts it.
class TSqliteHandle
{
public:
    // Opens the existing database file APath; nothing is created. With AMemoryName
    // set, opens that shared in-memory database instead (created on first use).
    // ABusyTimeoutMs: how long to wait for another connection's lock;
    // ACommandTimeoutS: how long a statement may work before its first row (0: no limit).
    TSqliteHandle(const QString &APath, const QString &AMemoryName, int ABusyTimeoutMs,
                  int ACommandTimeoutS);
    ~TSqliteHandle();
    TSqliteHandle(const TSqliteHandle &) = delete;
    TSqliteHandle &operator=(const TSqliteHandle &) = delete;

    sqlite3 *Db() const { return Handle; }
    // Attaches the existing database file APath under the schema name AName.
    void Attach(const QString &AName, const QString &APath);
    const QString &Path() const { return DisplayPath; }

    // Stops the running statement and the rest of the current call, or the next call
    // when none runs yet; from any thread.
    void Interrupt();
    // A new call (a batch, a schema read) is about to start: forgets an earlier cancel.
    void ClearCancel() { CancelRequested.store(false); }
    // Stops the running statement and every later one; from any thread.
    void Abandon();
    bool Abandoned() const { return IsAbandoned.load(std::memory_order_relaxed); }
    bool Cancelled() const
    {
        return Abandoned() || CancelRequested.load(std::memory_order_relaxed);
    }
    bool Broken() const { return IsBroken.load(std::memory_order_relaxed); }

    // sqlite3_prepare_v2 and sqlite3_step, waiting out the table locks that sessions
    // of one shared in-memory database take (the busy timeout covers files). Step
    // retries only when AFirst: a statement that returned rows cannot start over.
    int Prepare(const char *ASql, int ASize, sqlite3_stmt **AStmt, const char **ATail);
    int Step(sqlite3_stmt *AStmt, bool AFirst);

    // The message of a failed call that returned ACode, for the user.
    QString Message(int ACode) const;
    // Raises TError with AMessage, or Message(ACode) when it is empty; marks the
    // handle broken when its file failed.
    [[noreturn]] void Fail(int ACode, const QString &AMessage = {}) const;

    // Asked by SQLite while a statement works: true stops it.
    bool ShouldStop() const;

private:
    bool WaitForLock(int ACode, int &AWaitedMs) const;

    sqlite3 *Handle = nullptr;
    QString DisplayPath;
    bool Memory = false;
    int BusyTimeoutMs = 0;
    int CommandTimeoutS = 0;
    // Steady-clock nanoseconds by which the running statement must give its first
    // row; 0 while no statement is under way.
    std::atomic<int64_t> Deadline{0};
    mutable std::atomic<bool> TimedOut{false};
    std::atomic<bool> IsAbandoned{false};
    std::atomic<bool> CancelRequested{false};
    mutable std::atomic<bool> IsBroken{false};
};

// Finalizes a statement when it goes out of scope.
struct TSqliteFinalizer {
    void operator()(sqlite3_stmt *AStmt) const { sqlite3_finalize(AStmt); }
};

} // namespace db
