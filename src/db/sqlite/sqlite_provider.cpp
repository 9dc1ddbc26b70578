#include "sqlite_provider.h"

#include "db/error.h"
#include "sqlite_editable.h"
#include "sqlite_recordset.h"
#include "sqlite_schema.h"

#include <atomic>

namespace db
{

namespace
{

constexpr int DefaultBusyTimeoutMs = 5000;
constexpr int DefaultCommandTimeoutS = 3600;

// A whole non-negative number given by item AName, or ADefault when it is absent.
int NumberItem(const TConnectionItems &AItems, const QString &AName, int ADefault,
               const QString &AUnit)
{
    if (!AItems.Contains(AName))
        return ADefault;
    bool ok = false;
    const int value = AItems.Value(AName).trimmed().toInt(&ok);
    if (!ok || value < 0)
        throw TError(QStringLiteral("\"%1\" must be a whole number of %2, not \"%3\".")
                         .arg(AName, AUnit, AItems.Value(AName)));
    return value;
}

class TSqliteSession : public TBackendSession
{
public:
    explicit TSqliteSession(std::shared_ptr<TSqliteHandle> AHandle) : Handle(std::move(AHandle)) {}

    std::unique_ptr<TRecordset> Execute(const QString &ABatch) override
    {
        auto batch = std::make_shared<TSqliteBatch>(Handle, ABatch);
        if (std::unique_ptr<TRecordset> first = batch->Next())
            return first;
        // Nothing but blanks and comments: one closed result, as for a statement
        // without rows.
        auto empty = std::make_unique<TMemoryRecordset>(std::vector<TField>{});
        empty->Close();
        return empty;
    }
    std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema,
                                           const QVariantList &ARestrictions) override
    {
        return SqliteSchema(*Handle, ASchema, ARestrictions);
    }
    TEditableResult ExecuteEditable(const QString &AStatement) override
    {
        return SqliteExecuteEditable(Handle, AStatement);
    }
    std::unique_ptr<TRecordset> ExecuteParams(const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged) override
    {
        return SqliteExecuteParams(*Handle, ASql, AParams, AChanged);
    }
    // Outside a transaction a savepoint starts one and its release commits it, so one
    // spelling serves both cases.
    TPostTransaction PostTransaction() override { return TPostTransaction::Savepoint; }
    // SQLite sends no informational messages.
    QStringList Messages() const override { return {}; }
    // The handle cannot be closing here: this session holds it.
    void Cancel() override { Handle->Interrupt(); }
    void ClearCancel() override { Handle->ClearCancel(); }
    void Abandon() override { Handle->Abandon(); }
    bool IsBroken() const override { return Handle->Broken() || Handle->Abandoned(); }

private:
    const std::shared_ptr<TSqliteHandle> Handle;
};

} // namespace

QString TSqliteProvider::Description() const
{
    return QStringLiteral("SQLite database file (embedded, no server)");
}

std::unique_ptr<TBackendSession> TSqliteProvider::OpenSession(const TConnectionItems &AItems,
                                                              const TCredentials &ACredentials)
{
    const QString path = AItems.Value(QStringLiteral("Data Source")).trimmed();
    const int busyTimeout = NumberItem(AItems, QStringLiteral("Busy Timeout"), DefaultBusyTimeoutMs,
                                       QStringLiteral("milliseconds"));
    const int commandTimeout = NumberItem(AItems, QStringLiteral("Command Timeout"),
                                          DefaultCommandTimeoutS, QStringLiteral("seconds"));
    // Every session of one opened connection reaches the same in-memory database;
    // another connection, or the same one opened again, gets a database of its own.
    QString memoryName;
    if (path == QLatin1String(":memory:")) {
        static std::atomic<uint64_t> lone{0};
        memoryName = ACredentials.ConnectionId
                         ? QStringLiteral("kestrova-memory-%1").arg(ACredentials.ConnectionId)
                         : QStringLiteral("kestrova-memory-lone-%1").arg(++lone);
    }
    auto handle = std::make_shared<TSqliteHandle>(path, memoryName, busyTimeout, commandTimeout);
    // Databases attached for every session, so that the catalogue and all windows see
    // them: Attach="name=path;name=path".
    const TConnectionItems attached =
        TConnectionItems::Parse(AItems.Value(QStringLiteral("Attach")));
    for (const auto &[name, file] : attached.Items())
        handle->Attach(name, file);
    return std::make_unique<TSqliteSession>(std::move(handle));
}

} // namespace db
