#include "connection.h"

#include "error.h"

#include <atomic>
#include <mutex>

namespace db
{

namespace
{

QString ClosedMessage()
{
    return QStringLiteral("The connection was closed; the statement was cancelled.");
}

QString NotOpenMessage()
{
    return QStringLiteral("The connection is not open.");
}

QString CancelledMessage()
{
    return QStringLiteral("The batch was cancelled.");
}

// One physical session and the flag that retires it. Whoever uses the session holds
// a reference, so closing the connection never frees it under a running thread: the
// last user releases it.
struct TLive {
    TLive(std::unique_ptr<TBackendSession> ABackend, uint64_t AGeneration)
        : Backend(std::move(ABackend)), Generation(AGeneration)
    {
    }
    void Retire()
    {
        Retired.store(true);
        Backend->Abandon();
    }
    bool Usable(uint64_t AGeneration) const
    {
        return Generation == AGeneration && !Retired.load() && !Backend->IsBroken();
    }

    const std::unique_ptr<TBackendSession> Backend;
    const uint64_t Generation;
    std::atomic<bool> Retired{false};
};

// What opening one more physical session needs, copied under the connection's lock
// so that the slow open itself runs without it.
struct TOpenParams {
    TProvider *Provider = nullptr;
    TConnectionItems Items;
    TCredentials Credentials;
    uint64_t Generation = 0;
};

} // namespace

struct TCancelToken::TState {
    // Held while the backend is asked to cancel, so that a session that has moved on
    // to its next batch never gets a cancel meant for this one.
    std::mutex Lock;
    std::atomic<bool> Cancelled{false};
    std::weak_ptr<TLive> Live; // the session of the batch, from its start to the next batch
};

TCancelToken::TCancelToken() : State(std::make_shared<TState>()) {}

void TCancelToken::Cancel()
{
    std::lock_guard lock(State->Lock);
    State->Cancelled.store(true);
    if (const std::shared_ptr<TLive> live = State->Live.lock())
        live->Backend->Cancel();
}

bool TCancelToken::Cancelled() const
{
    return State->Cancelled.load();
}

namespace
{

// Ends the batch at a statement boundary once its token is cancelled, also on a
// backend that starts each statement only when it is reached.
void ThrowIfCancelled(const TCancelToken::TState &AToken)
{
    if (AToken.Cancelled.load(std::memory_order_relaxed))
        throw TError(CancelledMessage());
}

// A recordset of a session: keeps the physical session alive while it is read and
// turns a failure caused by closing the connection into a message that says so.
class TSessionRecordset : public TRecordset
{
public:
    TSessionRecordset(std::shared_ptr<TLive> ALive, std::shared_ptr<TCancelToken::TState> AToken,
                      std::unique_ptr<TRecordset> AInner)
        : Live(std::move(ALive)), Token(std::move(AToken)), Inner(std::move(AInner))
    {
        FieldList = Inner->Fields();
    }

    bool IsOpen() const override { return Inner->IsOpen(); }
    bool Eof() const override { return Inner->Eof(); }
    void MoveNext() override
    {
        ThrowIfRetired();
        try {
            Inner->MoveNext();
        } catch (const TError &) {
            ThrowIfRetired();
            throw;
        }
    }
    void Close() override { Inner->Close(); }
    TValue Value(int AIndex) const override { return Inner->Value(AIndex); }
    std::unique_ptr<TRecordset> NextRecordset() override
    {
        ThrowIfRetired();
        ThrowIfCancelled(*Token);
        std::unique_ptr<TRecordset> next;
        try {
            next = Inner->NextRecordset();
        } catch (const TError &) {
            ThrowIfRetired();
            throw;
        }
        if (!next)
            return nullptr;
        return std::make_unique<TSessionRecordset>(Live, Token, std::move(next));
    }

private:
    void ThrowIfRetired() const
    {
        if (Live->Retired.load(std::memory_order_relaxed))
            throw TError(ClosedMessage());
    }

    // Declared first so that it is destroyed last, after the recordset that uses it.
    const std::shared_ptr<TLive> Live;
    const std::shared_ptr<TCancelToken::TState> Token;
    const std::unique_ptr<TRecordset> Inner;
};

uint64_t NextConnectionId()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

} // namespace

// Lock order: a session's Lock before the connection's Lock; Close never holds both.
struct TConnection::TState {
    mutable std::mutex Lock; // guards everything below except PrimaryUse
    QString ConnectionString;
    bool IsOpen = false;
    uint64_t Generation = 0; // changes with every Open and Close
    TProvider *Provider = nullptr;
    TConnectionItems Items;
    TCredentials Credentials;
    std::shared_ptr<TLive> Primary;
    QStringList PrimaryMessages;
    std::vector<std::weak_ptr<TSession::TShared>> Sessions;
    // Every physical session of the windows still alive, also one that only a
    // recordset holds after its window let go of it: closing must reach them all.
    std::vector<std::weak_ptr<TLive>> Lives;

    // Held for a whole schema read, so the window thread and the loader take turns.
    std::mutex PrimaryUse;

    // Copies what an open needs; raises TError when the connection is closed.
    TOpenParams Params() const
    {
        if (!IsOpen)
            throw TError(NotOpenMessage());
        return {Provider, Items, Credentials, Generation};
    }
};

struct TSession::TShared {
    explicit TShared(std::shared_ptr<TConnection::TState> AConnection)
        : Connection(std::move(AConnection))
    {
    }

    // The usable physical session, opened or replaced (when broken, or left from an
    // earlier opening of the connection) as needed.
    std::shared_ptr<TLive> Acquire()
    {
        TOpenParams params;
        {
            std::lock_guard own(Lock);
            std::lock_guard connection(Connection->Lock);
            params = Connection->Params();
            if (Live && Live->Usable(params.Generation))
                return Live;
        }
        auto fresh = std::make_shared<TLive>(
            params.Provider->OpenSession(params.Items, params.Credentials), params.Generation);
        std::shared_ptr<TLive> old;
        {
            std::lock_guard own(Lock);
            std::lock_guard connection(Connection->Lock);
            // Closed (or closed and opened again) while this session was opening.
            if (!Connection->IsOpen || Connection->Generation != params.Generation)
                throw TError(ClosedMessage());
            old = std::exchange(Live, fresh);
            std::erase_if(Connection->Lives, [](const auto &AWeak) { return AWeak.expired(); });
            Connection->Lives.push_back(fresh);
        }
        return fresh; // the replaced session, if any, is released here, unlocked
    }

    std::shared_ptr<TLive> Current() const
    {
        std::lock_guard own(Lock);
        return Live;
    }

    // Hands ALive to the batch of AToken: the last batch's token lets go of it, so a
    // late cancel of that batch cannot reach this one, and only then is what the
    // backend kept of earlier cancels forgotten. False when AToken is cancelled.
    bool StartBatch(const std::shared_ptr<TLive> &ALive,
                    const std::shared_ptr<TCancelToken::TState> &AToken)
    {
        std::shared_ptr<TCancelToken::TState> last;
        {
            std::lock_guard own(Lock);
            last = std::exchange(Batch, AToken);
        }
        if (last) {
            std::lock_guard lock(last->Lock);
            last->Live.reset();
        }
        ALive->Backend->ClearCancel();
        std::lock_guard lock(AToken->Lock);
        AToken->Live = ALive;
        return !AToken->Cancelled.load();
    }

    // Lets go of the physical session when the connection closes; a thread still
    // using it holds its own reference and frees it when its call fails.
    void Detach()
    {
        std::shared_ptr<TLive> old;
        std::lock_guard own(Lock);
        old = std::exchange(Live, nullptr);
    }

    const std::shared_ptr<TConnection::TState> Connection;
    mutable std::mutex Lock; // guards Live and Batch
    std::shared_ptr<TLive> Live;
    std::shared_ptr<TCancelToken::TState> Batch; // the token of the last batch
};

TSession::TSession(std::shared_ptr<TShared> AShared) : Shared(std::move(AShared)) {}

TSession::~TSession() = default;

template <class TCall> auto TSession::Run(const TCancelToken &AToken, TCall ACall)
{
    // Stopped before it started: not even a session is opened for it.
    if (AToken.Cancelled())
        throw TError(CancelledMessage());
    std::shared_ptr<TLive> live = Shared->Acquire();
    if (!Shared->StartBatch(live, AToken.State))
        throw TError(CancelledMessage());
    try {
        auto result = ACall(live);
        if (live->Retired.load())
            throw TError(ClosedMessage());
        return result;
    } catch (const TError &) {
        if (live->Retired.load())
            throw TError(ClosedMessage());
        throw;
    }
}

std::unique_ptr<TRecordset> TSession::Execute(const QString &ABatch, const TCancelToken &AToken)
{
    return Run(AToken, [&](const std::shared_ptr<TLive> &ALive) -> std::unique_ptr<TRecordset> {
        return std::make_unique<TSessionRecordset>(ALive, AToken.State,
                                                   ALive->Backend->Execute(ABatch));
    });
}

TEditableResult TSession::ExecuteEditable(const QString &AStatement, const TCancelToken &AToken)
{
    return Run(AToken, [&](const std::shared_ptr<TLive> &ALive) {
        TEditableResult result = ALive->Backend->ExecuteEditable(AStatement);
        result.Rows =
            std::make_unique<TSessionRecordset>(ALive, AToken.State, std::move(result.Rows));
        return result;
    });
}

std::unique_ptr<TRecordset> TSession::ExecuteParams(const QString &ASql,
                                                    const std::vector<TParameter> &AParams,
                                                    int64_t &AChanged, const TCancelToken &AToken)
{
    return Run(AToken, [&](const std::shared_ptr<TLive> &ALive) {
        return ALive->Backend->ExecuteParams(ASql, AParams, AChanged);
    });
}

TPostTransaction TSession::PostTransaction(const TCancelToken &AToken)
{
    return Run(AToken, [](const std::shared_ptr<TLive> &ALive) {
        return ALive->Backend->PostTransaction();
    });
}

QStringList TSession::Messages() const
{
    const std::shared_ptr<TLive> live = Shared->Current();
    return live ? live->Backend->Messages() : QStringList();
}

TConnection::TConnection() : State(std::make_shared<TState>()) {}

TConnection::~TConnection()
{
    Close();
}

void TConnection::SetConnectionString(const QString &AConnectionString)
{
    std::lock_guard lock(State->Lock);
    State->ConnectionString = AConnectionString;
}

QString TConnection::ConnectionString() const
{
    std::lock_guard lock(State->Lock);
    return State->ConnectionString;
}

void TConnection::Open()
{
    Open(TCredentials{});
}

void TConnection::Open(const QString &AUser, const QString &APassword)
{
    TCredentials credentials;
    credentials.Given = true;
    credentials.User = AUser;
    credentials.Password = APassword;
    Open(credentials);
}

void TConnection::Open(TCredentials ACredentials)
{
    Close();
    const TConnectionItems items = TConnectionItems::Parse(ConnectionString());
    const QString name = items.Value(QStringLiteral("Provider")).trimmed();
    TProvider *provider = FindProvider(name);
    if (!provider) {
        QStringList available;
        for (const auto &each : Providers())
            available << each->Name();
        const QString known =
            available.isEmpty() ? QStringLiteral("none") : available.join(QStringLiteral(", "));
        if (name.isEmpty())
            throw TError(QStringLiteral("The connection string names no provider "
                                        "(Provider=...). Available providers: %1.")
                             .arg(known));
        throw TError(
            QStringLiteral("Unknown provider \"%1\". Available providers: %2.").arg(name, known));
    }
    ACredentials.ConnectionId = NextConnectionId();
    std::unique_ptr<TBackendSession> backend = provider->OpenSession(items, ACredentials);

    std::lock_guard lock(State->Lock);
    ++State->Generation;
    State->IsOpen = true;
    State->Provider = provider;
    State->Items = items;
    State->Credentials = ACredentials;
    State->Primary = std::make_shared<TLive>(std::move(backend), State->Generation);
    State->PrimaryMessages.clear();
}

void TConnection::Close()
{
    std::vector<std::shared_ptr<TLive>> closing;
    std::vector<std::shared_ptr<TSession::TShared>> sessions;
    {
        std::lock_guard lock(State->Lock);
        if (!State->IsOpen)
            return;
        State->IsOpen = false;
        ++State->Generation;
        State->Credentials = {};
        if (State->Primary)
            closing.push_back(std::exchange(State->Primary, nullptr));
        for (const auto &weak : State->Sessions)
            if (auto session = weak.lock())
                sessions.push_back(std::move(session));
        for (const auto &weak : State->Lives)
            if (auto live = weak.lock())
                closing.push_back(std::move(live));
        State->Lives.clear();
    }
    for (const auto &session : sessions)
        session->Detach();
    // Sessions nobody uses are freed when this returns; a running thread holds its
    // own reference and frees its session when its call fails.
    for (const auto &live : closing)
        live->Retire();
}

bool TConnection::Connected() const
{
    std::lock_guard lock(State->Lock);
    return State->IsOpen;
}

std::unique_ptr<TRecordset> TConnection::OpenSchema(TSchema ASchema,
                                                    const QVariantList &ARestrictions)
{
    std::lock_guard use(State->PrimaryUse);
    std::shared_ptr<TLive> live;
    TOpenParams params;
    {
        std::lock_guard lock(State->Lock);
        params = State->Params();
        if (State->Primary && State->Primary->Usable(params.Generation))
            live = State->Primary;
    }
    if (!live) {
        // The server went away since the last read: open the primary session anew.
        live = std::make_shared<TLive>(
            params.Provider->OpenSession(params.Items, params.Credentials), params.Generation);
        std::lock_guard lock(State->Lock);
        if (!State->IsOpen || State->Generation != params.Generation)
            throw TError(ClosedMessage());
        State->Primary = live;
    }

    std::unique_ptr<TMemoryRecordset> rowset;
    live->Backend->ClearCancel();
    try {
        std::unique_ptr<TRecordset> result = live->Backend->OpenSchema(ASchema, ARestrictions);
        rowset.reset(dynamic_cast<TMemoryRecordset *>(result.get()));
        if (rowset) {
            result.release();
        } else {
            // A backend that streams its rowset: read it whole while the session is ours.
            rowset = std::make_unique<TMemoryRecordset>(result->Fields());
            std::vector<TValue> row(result->FieldCount());
            for (; result->IsOpen() && !result->Eof(); result->MoveNext()) {
                for (int i = 0; i < result->FieldCount(); ++i)
                    row[i] = result->Value(i);
                rowset->AddRow(row);
            }
        }
    } catch (const TError &) {
        if (live->Retired.load())
            throw TError(ClosedMessage());
        throw;
    }
    const QStringList messages = live->Backend->Messages();
    std::lock_guard lock(State->Lock);
    State->PrimaryMessages = messages;
    return rowset;
}

void TConnection::Cancel()
{
    std::shared_ptr<TLive> live;
    {
        std::lock_guard lock(State->Lock);
        live = State->Primary;
    }
    if (live)
        live->Backend->Cancel();
}

QStringList TConnection::Messages() const
{
    std::lock_guard lock(State->Lock);
    return State->PrimaryMessages;
}

std::shared_ptr<TSession> TConnection::NewSession()
{
    auto shared = std::make_shared<TSession::TShared>(State);
    std::lock_guard lock(State->Lock);
    std::erase_if(State->Sessions, [](const auto &weak) { return weak.expired(); });
    State->Sessions.push_back(shared);
    return std::shared_ptr<TSession>(new TSession(std::move(shared)));
}

} // namespace db
