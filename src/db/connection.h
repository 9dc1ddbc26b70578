#pragma once

#include "provider.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace db {

class TConnection;

// A session of one editor window: its batches run on it, on that window's batch
// thread, never waiting for other windows. The handle stays usable after the
// connection closes: its calls then fail with TError, and the batch thread that still
// holds it releases the physical session.
class TSession {
public:
    ~TSession();

    // Runs a batch (see TBackendSession::Execute). A session whose server went away
    // is replaced by a fresh one first.
    std::unique_ptr<TRecordset> Execute(const QString &ABatch);
    // Informational messages of the last step.
    QStringList Messages() const;
    // Cancels the running statement, from any thread.
    void Cancel();

private:
    friend class TConnection;
    struct TShared;
    explicit TSession(std::shared_ptr<TShared> AShared);
    std::shared_ptr<TShared> Shared;
};

// A logical connection: what a saved connection opens. It owns the primary session,
// shared by the window thread and the catalogue loader under a lock, and hands out a
// session of its own to each editor window.
class TConnection {
public:
    TConnection();
    ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    void SetConnectionString(const QString &AConnectionString);
    QString ConnectionString() const;

    // Opens the primary session. The provider comes from the "Provider" item; an
    // unknown or missing one raises TError naming it and the available ones.
    void Open();
    void Open(const QString &AUser, const QString &APassword);
    // Closes every session. Running statements of other sessions are cancelled; their
    // batch threads end through their error path and release their sessions.
    void Close();
    bool Connected() const;

    // A schema rowset read on the primary session, fully fetched.
    std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema,
                                           const QVariantList &ARestrictions = {});
    // Informational messages of the primary session's last step.
    QStringList Messages() const;

    // A new session of this connection with the credentials of the last Open.
    std::shared_ptr<TSession> NewSession();

private:
    struct TState;
    std::shared_ptr<TState> State;
};

} // namespace db
