#pragma once

#include "provider.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace db
{

class TConnection;

// Stops one batch, from any thread, whenever it is asked: a batch whose token is
// cancelled before it starts fails at once, without opening a session or running a
// statement; while it runs, the server is asked to stop the running statement and no
// later statement of the batch starts. Copies share one state.
class TCancelToken
{
public:
    TCancelToken();
    void Cancel();
    bool Cancelled() const;

    struct TState;

private:
    friend class TSession;
    std::shared_ptr<TState> State;
};

// A session of one editor window: its batches run on it, on that window's batch
// thread, never waiting for other windows. The physical session opens on the first
// Execute, with the credentials of the connection's last Open, and is kept for the
// window (temporary tables and settings last between its batches). The handle stays
// usable for the window's lifetime: while the connection is closed its calls fail
// with TError; after the connection opens again the next Execute opens a fresh
// physical session. A batch thread that still reads a result when the connection
// closes keeps the physical session alive and releases it itself.
class TSession
{
public:
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    // Runs a batch (see TBackendSession::Execute) that AToken stops. A session whose
    // server went away is replaced by a fresh one first. The recordsets keep the
    // physical session alive; when the connection closes under them their calls fail
    // with TError.
    std::unique_ptr<TRecordset> Execute(const QString &ABatch,
                                        const TCancelToken &AToken = TCancelToken());
    // Informational messages of the last step.
    QStringList Messages() const;

    // The updatable dataset's calls (see TBackendSession), each stopped by AToken as a
    // batch is.
    TEditableResult ExecuteEditable(const QString &AStatement,
                                    const TCancelToken &AToken = TCancelToken());
    std::unique_ptr<TRecordset> ExecuteParams(const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged,
                                              const TCancelToken &AToken = TCancelToken());
    TPostTransaction PostTransaction(const TCancelToken &AToken = TCancelToken());

    struct TShared;

private:
    friend class TConnection;
    explicit TSession(std::shared_ptr<TShared> AShared);
    // Runs ACall with the usable physical session as a batch of AToken.
    template <class TCall> auto Run(const TCancelToken &AToken, TCall ACall);
    std::shared_ptr<TShared> Shared;
};

// A logical connection: what a saved connection opens. It owns the primary session,
// shared by the window thread and the catalogue loader under a lock, and hands out a
// session of its own to each editor window.
class TConnection
{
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
    // Closes every session without waiting. Running statements are cancelled; their
    // threads end through their error path and release their sessions.
    void Close();
    bool Connected() const;

    // A schema rowset read on the primary session, fully fetched. The window thread
    // and the catalogue loader take turns on the primary session.
    std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema, const QVariantList &ARestrictions = {});
    // Cancels the statement running on the primary session (a long catalogue read),
    // from any thread; that OpenSchema then fails.
    void Cancel();
    // Informational messages of the primary session's last step.
    QStringList Messages() const;

    // A new session of this connection for one editor window; cheap, opens nothing
    // until its first Execute.
    std::shared_ptr<TSession> NewSession();

    struct TState;

private:
    void Open(TCredentials ACredentials);
    std::shared_ptr<TState> State;
};

} // namespace db
