#pragma once

#include "connection_items.h"
#include "editable.h"
#include "recordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <vector>

namespace db
{

struct TCredentials {
    bool Given = false; // false: open with what the connection string says
    QString User;
    QString Password;
    // The same for every session of one opening of a logical connection and unique in
    // the process, so that a backend can let those sessions share state (SQLite's
    // in-memory database).
    uint64_t ConnectionId = 0;
};

// One physical session of a backend: a database connection of the driver. Execute,
// OpenSchema and the recordsets they return are used by one thread at a time; Cancel
// may be called from any thread at any time while the session exists.
class TBackendSession
{
public:
    virtual ~TBackendSession() = default;

    // Runs every statement of ABatch in order and returns the first result set (closed
    // when the first statement returns no rows); the recordset's NextRecordset gives
    // the following ones. An error of the first statement raises TError. A backend
    // may run a statement only when NextRecordset reaches it, so a batch given up
    // early (a stopped run) may leave its later statements unrun.
    virtual std::unique_ptr<TRecordset> Execute(const QString &ABatch) = 0;
    // A schema rowset, restricted by catalog, schema, name, ... as OLE DB defines them
    // for ASchema; a null or missing restriction does not restrict.
    virtual std::unique_ptr<TRecordset> OpenSchema(TSchema ASchema,
                                                   const QVariantList &ARestrictions) = 0;
    // Runs AStatement, a single statement that returns rows, for the updatable
    // dataset: its result as Execute gives it, with the source of each column and the
    // session's dialect. A backend may add hidden columns at the end that identify
    // rows. A failure, or more than one statement, raises TError.
    virtual TEditableResult ExecuteEditable(const QString &AStatement) = 0;
    // Runs one statement with AParams bound to its markers in order; AChanged gets the
    // count of rows it inserted, updated or deleted. Returns its rows read whole (an
    // insert's RETURNING, a read-back), or a closed recordset.
    virtual std::unique_ptr<TRecordset> ExecuteParams(const QString &ASql,
                                                      const std::vector<TParameter> &AParams,
                                                      int64_t &AChanged) = 0;
    // How a post of the updatable dataset makes its statements atomic now; it may ask
    // the server whether the user has a transaction open.
    virtual TPostTransaction PostTransaction() = 0;
    // The informational messages of the server that arrived during the last step
    // (Execute, NextRecordset or a fetch); each step starts the list anew.
    virtual QStringList Messages() const = 0;
    // Asks the server to stop the running statement; the running call then fails. The
    // request is kept until ClearCancel, so that one that comes a moment before a
    // statement starts still stops it.
    virtual void Cancel() = 0;
    // Forgets a kept cancel: the caller is about to start a batch or a schema read
    // whose cancel is asked for from now on. A backend that keeps nothing has nothing
    // to do.
    virtual void ClearCancel() {}
    // True once the server went away; such a session is replaced, not reused.
    virtual bool IsBroken() const = 0;
    // Cancels what runs and retires the session for good: the connection calls it,
    // from any thread, when it closes while the session may still be in use. A
    // backend that can make every later call fail at once should do so.
    virtual void Abandon() { Cancel(); }
};

// A database backend, chosen by the connection string's "Provider" item.
class TProvider
{
public:
    virtual ~TProvider() = default;

    // The "Provider" value that selects it, and other accepted spellings.
    virtual QString Name() const = 0;
    virtual QStringList Aliases() const { return {}; }
    // One line for the connection builder and the status bar.
    virtual QString Description() const = 0;
    // Opens a new session; a failure raises TError with the driver's message.
    virtual std::unique_ptr<TBackendSession> OpenSession(const TConnectionItems &AItems,
                                                         const TCredentials &ACredentials) = 0;
};

// The built-in providers, in the order the connection builder lists them.
const std::vector<std::unique_ptr<TProvider>> &Providers();
// The provider named by AName or one of its aliases (without case), or null.
TProvider *FindProvider(const QString &AName);

} // namespace db
