#include "pg_connect.h"

#include "db/error.h"
#include "db/integrated_security.h"

#include <QSet>
#include <libpq-fe.h>

namespace db
{

namespace
{

// The keywords this libpq understands, asked of libpq itself so that a newer libpq's
// keywords pass through too.
const QSet<QString> &LibpqKeywords()
{
    static const QSet<QString> keywords = [] {
        QSet<QString> set;
        PQconninfoOption *options = PQconndefaults();
        for (PQconninfoOption *option = options; option && option->keyword; ++option)
            set.insert(QString::fromUtf8(option->keyword));
        PQconninfoFree(options);
        return set;
    }();
    return keywords;
}

bool IsPort(const QString &AText)
{
    bool ok = false;
    const int port = AText.toInt(&ok);
    return ok && port > 0 && port < 65536;
}

// One host of Data Source into host and port (empty when the server's default).
void SplitHost(const QString &ADataSource, const QString &AHost, QString &AName, QString &APort)
{
    const QString host = AHost.trimmed();
    AName = host;
    APort.clear();
    if (host.startsWith(QLatin1Char('['))) { // [IPv6] or [IPv6]:port
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw TError(
                QStringLiteral("Data Source \"%1\" has an unclosed \"[\".").arg(ADataSource));
        AName = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')) || !IsPort(rest.mid(1)))
                throw TError(QStringLiteral("The port in Data Source \"%1\" is not a port number.")
                                 .arg(ADataSource));
            APort = rest.mid(1);
        }
        return;
    }
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const bool socketFolder = host.startsWith(QLatin1Char('/'));
    if (!socketFolder && host.indexOf(QLatin1Char(':')) != colon)
        return; // a bare IPv6 address
    const QString port = host.mid(colon + 1);
    if (!IsPort(port)) {
        if (socketFolder)
            return; // a folder whose name holds a colon
        throw TError(QStringLiteral("The port in Data Source \"%1\" is not a port number.")
                         .arg(ADataSource));
    }
    AName = host.left(colon);
    APort = port;
}

} // namespace

QList<QPair<QByteArray, QByteArray>> PgConnectParameters(const TConnectionItems &AItems,
                                                         const TCredentials &ACredentials)
{
    QList<QPair<QByteArray, QByteArray>> parameters;
    const auto set = [&](const char *AKeyword, const QString &AValue) {
        for (auto &parameter : parameters)
            if (parameter.first == AKeyword) {
                parameter.second = AValue.toUtf8();
                return;
            }
        parameters.append({QByteArray(AKeyword), AValue.toUtf8()});
    };
    const auto has = [&](const char *AKeyword) {
        for (const auto &parameter : parameters)
            if (parameter.first == AKeyword)
                return true;
        return false;
    };

    // Credentials given to the open are used even when the string asks for an integrated
    // sign-in; without them, that sign-in is the operating-system user's, whatever User
    // ID and Password the string holds.
    const bool osUser = IsIntegratedSecurity(AItems) && !ACredentials.Given;
    for (const auto &[name, value] : AItems.Items()) {
        const QString key = name.trimmed();
        const auto is = [&](const char *AName) {
            return key.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0;
        };
        if (is("Provider") || is("Integrated Security") || is("Persist Security Info")) {
            continue; // the provider is chosen already; the other two only concern the client
        } else if (is("Data Source")) {
            QStringList hosts, ports;
            bool anyPort = false;
            for (const QString &host : value.split(QLatin1Char(','))) {
                QString hostName, port;
                SplitHost(value, host, hostName, port);
                hosts << hostName;
                ports << port;
                anyPort |= !port.isEmpty();
            }
            if (!value.trimmed().isEmpty())
                set("host", hosts.join(QLatin1Char(',')));
            if (anyPort)
                set("port", ports.join(QLatin1Char(',')));
        } else if (is("Initial Catalog")) {
            set("dbname", value);
        } else if (is("User ID")) {
            if (!osUser)
                set("user", value);
        } else if (is("Password")) {
            if (!osUser)
                set("password", value);
        } else if (is("Application Name")) {
            set("application_name", value);
        } else if (is("Connect Timeout")) {
            set("connect_timeout", value);
        } else if (LibpqKeywords().contains(key.toLower())) {
            set(key.toLower().toUtf8().constData(), value);
        } else {
            throw TError(QStringLiteral("The connection string item \"%1\" is not known to "
                                        "PostgreSQL.")
                             .arg(key));
        }
    }
    if (ACredentials.Given) {
        set("user", ACredentials.User);
        set("password", ACredentials.Password);
    }
    if (!has("application_name"))
        set("application_name", QStringLiteral("Kestrova"));
    // A host that does not answer must not hold the caller for minutes.
    if (!has("connect_timeout"))
        set("connect_timeout", QStringLiteral("15"));
    // Every text the layer hands out is UTF-8.
    set("client_encoding", QStringLiteral("UTF8"));
    return parameters;
}

} // namespace db
