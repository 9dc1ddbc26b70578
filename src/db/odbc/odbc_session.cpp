/*
 * Opens one ODBC connection per session and runs batches, catalogue queries and parameterised or
 * editable statements over it. The constructor reads the timeouts, looks up the FreeTDS driver for
 * that flavour, and builds the connection keywords. It then checks that the named driver or data
 * source is installed, adds the multi-statement and charset keywords where the driver's traits ask
 * for them, and only then opens the shared TOdbcLink. Every later call works on that same Link.
 * Execute and OpenSchema start a step with Begin and end it with PublishMessages. The two
 * providers differ only in the flavour they pass to the session.
 */
#include "odbc_session.h"

#include "db/error.h"
#include "odbc_drivers.h"
#include "odbc_editable.h"
#include "odbc_recordset.h"
#include "odbc_schema.h"
#include "odbc_split.h"

namespace db
{

namespace
{

// Used only for "Connect Timeout"; "Command Timeout" defaults to 0 instead.
constexpr int DefaultLoginTimeoutS = 15;

// A whole non-negative number of seconds given by item AName, or ADefault.
int Seconds(const TConnectionItems &AItems, const QString &AName, int ADefault)
{
    // An absent item gives the default, while a present but empty one reaches toInt and throws.
    if (!AItems.Contains(AName))
        return ADefault;
    bool ok = false;
    // The value is trimmed first, so " 30 " gives 30. "1.5", "abc" and "-1" all throw, and the
    // message quotes the untrimmed text. Zero is accepted.
    const int value = AItems.Value(AName).trimmed().toInt(&ok);
    if (!ok || value < 0)
        throw TError(QStringLiteral("\"%1\" must be a whole number of seconds, not \"%2\".")
                         .arg(AName, AItems.Value(AName)));
    return value;
}

// The installed driver names joined by ", ", or "none" when the driver manager lists none. It is
// appended to every not-installed error.
QString InstalledDrivers()
{
    QStringList names;
    for (const TOdbcDriver &driver : OdbcDrivers())
        names << driver.Name;
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// The installed driver whose library is FreeTDS's.
QString FreeTdsDriver(const TConnectionItems &AItems)
{
    // A Driver item given by the caller wins. An empty name comes back and the installed drivers
    // are not searched.
    if (AItems.Contains(QStringLiteral("Driver")))
        return {};
    // The first installed driver whose library path contains "tdsodbc" is taken, whatever name it
    // was registered under.
    for (const TOdbcDriver &driver : OdbcDrivers())
        if (OdbcDriverLibrary(driver.Name).contains(QLatin1String("tdsodbc")))
            return driver.Name;
    throw TError(QStringLiteral("The FreeTDS ODBC driver for SQL Server and Sybase is not "
                                "installed (Debian package tdsodbc). Installed ODBC drivers: %1.")
                     .arg(InstalledDrivers()));
}

// Names a driver or a data source that is not there before the driver manager gives
// its terse "not found", and lists what is.
void CheckInstalled(const TOdbcKeywords &AKeywords)
{
    const QString driver = OdbcKeyword(AKeywords, QStringLiteral("DRIVER"));
    const QString dsn = OdbcKeyword(AKeywords, QStringLiteral("DSN"));
    // The driver is checked before the data source, so when both are given the DSN is never looked
    // up.
    if (!driver.isEmpty()) {
        // A value with '/' is a path to the driver library rather than a registered name, so it is
        // not matched against the list.
        if (driver.contains(u'/'))
            return; // the library itself
        // The name match ignores case, so "freetds" finds "FreeTDS".
        for (const TOdbcDriver &installed : OdbcDrivers())
            if (installed.Name.compare(driver, Qt::CaseInsensitive) == 0)
                return;
        throw TError(QStringLiteral("The ODBC driver \"%1\" is not installed. Installed ODBC "
                                    "drivers: %2.")
                         .arg(driver, InstalledDrivers()));
    }
    // A file DSN is neither looked up nor made to have a DSN keyword.
    if (!OdbcKeyword(AKeywords, QStringLiteral("FILEDSN")).isEmpty())
        return;
    if (dsn.isEmpty())
        throw TError(QStringLiteral("The connection string names neither an ODBC data source "
                                    "(Data Source=...) nor a driver (Driver=...). Installed "
                                    "ODBC drivers: %1.")
                         .arg(InstalledDrivers()));
    QStringList sources;
    // Names are collected while scanning so that the error, reached only when nothing matched, can
    // list every data source.
    for (const TOdbcDataSource &source : OdbcDataSources()) {
        if (source.Name.compare(dsn, Qt::CaseInsensitive) == 0)
            return;
        sources << source.Name;
    }
    throw TError(QStringLiteral("The ODBC data source \"%1\" does not exist. Data sources: %2. "
                                "Installed ODBC drivers: %3.")
                     .arg(dsn,
                          sources.isEmpty() ? QStringLiteral("none")
                                            : sources.join(QStringLiteral(", ")),
                          InstalledDrivers()));
}

// MySQL and MariaDB run a batch only with multi-statements on; the bit joins the
// OPTION of the string or of the data source. Their text comes as UTF-8.
void AddDriverKeywords(TOdbcKeywords &AKeywords)
{
    const QString driver = OdbcKeyword(AKeywords, QStringLiteral("DRIVER"));
    const QString dsn = OdbcKeyword(AKeywords, QStringLiteral("DSN"));
    // The traits are judged by the library file, taken from the named driver or else from the data
    // source's configuration.
    const QString library = driver.isEmpty() ? OdbcDataSourceLibrary(dsn) : OdbcDriverLibrary(driver);
    if (!OdbcDriverTraits(library, true).MultiStatementOption)
        return;
    // CHARSET is forced whenever the multi-statement trait holds, replacing any value the caller
    // gave.
    SetOdbcKeyword(AKeywords, QStringLiteral("CHARSET"), QStringLiteral("utf8mb4"));
    // Only the first non-empty key of OPTION and OPTIONS is rewritten, and it keeps the caller's
    // spelling.
    for (const char *key : {"OPTION", "OPTIONS"}) {
        const QString given = OdbcKeyword(AKeywords, QLatin1String(key));
        if (!given.isEmpty()) {
            SetOdbcKeyword(AKeywords, QLatin1String(key), WithMultiStatements(given));
            return;
        }
    }
    // Neither key is in the string. With a DSN alone, its configured OPTION (or OPTIONS) is read
    // so that the bit is combined with it rather than replacing it. With a driver,
    // WithMultiStatements starts from an empty value.
    QString fromDsn;
    if (driver.isEmpty())
        fromDsn = OdbcDataSourceValue(dsn, QStringLiteral("OPTION"),
                                      OdbcDataSourceValue(dsn, QStringLiteral("OPTIONS")));
    SetOdbcKeyword(AKeywords, QStringLiteral("OPTION"), WithMultiStatements(fromDsn));
}

} // namespace

TOdbcSession::TOdbcSession(TOdbcFlavour AFlavour, const TConnectionItems &AItems,
                           const TCredentials &ACredentials)
{
    // Both timeouts are parsed before any driver lookup, so a malformed value fails before the
    // driver manager is asked anything.
    const int loginTimeout =
        Seconds(AItems, QStringLiteral("Connect Timeout"), DefaultLoginTimeoutS);
    const int commandTimeout = Seconds(AItems, QStringLiteral("Command Timeout"), 0);
    const QString freeTds =
        AFlavour == TOdbcFlavour::FreeTds ? FreeTdsDriver(AItems) : QString();
    TOdbcKeywords keywords = OdbcKeywords(AFlavour, AItems, ACredentials, freeTds);
    // This runs before AddDriverKeywords and before connecting. A missing driver or DSN therefore
    // gets the error that lists what is installed, not the driver manager's reply.
    CheckInstalled(keywords);
    AddDriverKeywords(keywords);
    // The link is shared because the recordsets and the editable and parameter helpers are all
    // handed this same pointer.
    Link = std::make_shared<TOdbcLink>(OdbcConnectString(keywords), loginTimeout, commandTimeout);
}

std::unique_ptr<TRecordset> TOdbcSession::Execute(const QString &ABatch)
{
    Link->Begin();
    const QStringList statements = OdbcSplitStatements(ABatch);
    // A batch of only blanks, ";" and comments still yields one result, with no fields and already
    // closed.
    if (statements.isEmpty()) {
        // Nothing but blanks and comments: one closed result, as for a statement
        // without rows.
        Link->PublishMessages();
        auto empty = std::make_unique<TMemoryRecordset>(std::vector<TField>{});
        empty->Close();
        return empty;
    }
    // A driver that takes the whole batch gets the original text as its single entry, and any
    // other gets the split statements. Pending is filled before RunNext is given the link.
    Link->Pending = Link->Traits().WholeBatch ? QStringList{ABatch} : statements;
    std::unique_ptr<TRecordset> first = TOdbcRecordset::RunNext(Link);
    Link->PublishMessages();
    return first;
}

std::unique_ptr<TRecordset> TOdbcSession::OpenSchema(TSchema ASchema,
                                                     const QVariantList &ARestrictions)
{
    Link->Begin();
    std::unique_ptr<TRecordset> rowset;
    // Only TError is caught. The step is ended before the error is rethrown, so the link is not
    // left inside a begun batch.
    try {
        rowset = OdbcOpenSchema(*Link, ASchema, ARestrictions);
    } catch (const TError &) {
        Link->EndBatch();
        throw;
    }
    Link->PublishMessages();
    return rowset;
}

TEditableResult TOdbcSession::ExecuteEditable(const QString &AStatement)
{
    // No Begin or PublishMessages here: the helper is given the link itself.
    return OdbcExecuteEditable(Link, AStatement);
}

std::unique_ptr<TRecordset> TOdbcSession::ExecuteParams(const QString &ASql,
                                                        const std::vector<TParameter> &AParams,
                                                        int64_t &AChanged)
{
    return OdbcExecuteParams(Link, ASql, AParams, AChanged);
}

TPostTransaction TOdbcSession::PostTransaction()
{
    return OdbcPostTransaction(Link);
}

QStringList TOdbcProvider::Aliases() const
{
    // Names accepted besides Name() ("MSDASQL") in a Provider= item.
    return {QStringLiteral("ODBC"), QStringLiteral("MSDASQL.1")};
}

QString TOdbcProvider::Description() const
{
    return QStringLiteral("Any database through an installed ODBC driver (unixODBC)");
}

std::unique_ptr<TBackendSession> TOdbcProvider::OpenSession(const TConnectionItems &AItems,
                                                            const TCredentials &ACredentials)
{
    // AnyDriver never triggers the FreeTDS lookup, so the caller must name a DSN, a file DSN or a
    // driver.
    return std::make_unique<TOdbcSession>(TOdbcFlavour::AnyDriver, AItems, ACredentials);
}

QStringList TFreeTdsProvider::Aliases() const
{
    // The SQL Server OLE DB provider names all resolve to the FreeTDS session.
    return {QStringLiteral("SQLOLEDB.1"), QStringLiteral("MSOLEDBSQL"),
            QStringLiteral("MSOLEDBSQL19"), QStringLiteral("SQLNCLI11"),
            QStringLiteral("SQLNCLI11.1")};
}

QString TFreeTdsProvider::Description() const
{
    return QStringLiteral("Microsoft SQL Server or Sybase through the FreeTDS ODBC driver");
}

std::unique_ptr<TBackendSession> TFreeTdsProvider::OpenSession(const TConnectionItems &AItems,
                                                               const TCredentials &ACredentials)
{
    // With the FreeTds flavour, the constructor searches for the FreeTDS driver unless a Driver
    // item is given.
    return std::make_unique<TOdbcSession>(TOdbcFlavour::FreeTds, AItems, ACredentials);
}

} // namespace db
