#include "odbc_connect.h"

#include "db/error.h"
#include "db/integrated_security.h"

namespace db
{

namespace
{

// ODBC keywords cannot hold these characters; a name with one would break the string.
bool IsKeywordName(const QString &AName)
{
    static const QString forbidden = QStringLiteral("[]{}(),;?*=!@");
    if (AName.isEmpty())
        return false;
    for (const QChar c : AName)
        if (forbidden.contains(c) || c.isSpace() || c.unicode() < 0x20)
            return false;
    return true;
}

bool NeedsBraces(const QString &AValue)
{
    return AValue.contains(u';') || AValue.contains(u'{') || AValue.contains(u'}') ||
           (!AValue.isEmpty() && (AValue.front().isSpace() || AValue.back().isSpace()));
}

// "{PostgreSQL Unicode}", as ODBC strings write driver names, names the driver inside.
QString Unbraced(const QString &AValue)
{
    if (AValue.size() < 2 || !AValue.startsWith(u'{') || !AValue.endsWith(u'}'))
        return AValue;
    return AValue.mid(1, AValue.size() - 2).replace(QStringLiteral("}}"), QStringLiteral("}"));
}

// Multi-statement batches (CLIENT_MULTI_STATEMENTS) in MySQL Connector/ODBC and
// MariaDB Connector/ODBC.
constexpr qulonglong MultiStatementsBit = 1ull << 26;

} // namespace

QString OdbcKeyword(const TOdbcKeywords &AKeywords, const QString &AName)
{
    for (const auto &keyword : AKeywords)
        if (keyword.first.compare(AName, Qt::CaseInsensitive) == 0)
            return keyword.second;
    return {};
}

void SetOdbcKeyword(TOdbcKeywords &AKeywords, const QString &AName, const QString &AValue)
{
    for (auto &keyword : AKeywords)
        if (keyword.first.compare(AName, Qt::CaseInsensitive) == 0) {
            keyword.second = AValue;
            return;
        }
    AKeywords.append({AName, AValue});
}

TOdbcKeywords OdbcKeywords(TOdbcFlavour AFlavour, const TConnectionItems &AItems,
                           const TCredentials &ACredentials, const QString &AFreeTdsDriver)
{
    const bool tds = AFlavour == TOdbcFlavour::FreeTds;
    // Credentials given to the open are used even where the string asks for the
    // operating system's sign-in.
    const bool integrated = !ACredentials.Given && IsIntegratedSecurity(AItems);
    TOdbcKeywords keywords;
    if (tds && !AItems.Contains(QStringLiteral("Driver")))
        SetOdbcKeyword(keywords, QStringLiteral("DRIVER"), AFreeTdsDriver);
    for (const auto &[name, value] : AItems.Items()) {
        const QString key = name.trimmed();
        const auto is = [&](const char *AName) {
            return key.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0;
        };
        if (is("Provider") || is("Persist Security Info") || is("Integrated Security") ||
            is("Connect Timeout") || is("Command Timeout"))
            continue;
        if (is("Data Source"))
            SetOdbcKeyword(keywords, tds ? QStringLiteral("SERVER") : QStringLiteral("DSN"),
                           value.trimmed());
        else if (is("Driver"))
            SetOdbcKeyword(keywords, QStringLiteral("DRIVER"), Unbraced(value.trimmed()));
        else if (is("Initial Catalog"))
            SetOdbcKeyword(keywords, QStringLiteral("DATABASE"), value);
        else if (is("User ID"))
            SetOdbcKeyword(keywords, QStringLiteral("UID"), value);
        else if (is("Password"))
            SetOdbcKeyword(keywords, QStringLiteral("PWD"), value);
        else if (tds && is("Application Name"))
            SetOdbcKeyword(keywords, QStringLiteral("APP"), value);
        else if (IsKeywordName(key))
            SetOdbcKeyword(keywords, key, value);
        else
            throw TError(QStringLiteral("The connection string item \"%1\" cannot be passed to "
                                        "an ODBC driver: its name holds a character that ODBC "
                                        "keywords cannot have.")
                             .arg(key));
    }
    if (ACredentials.Given) {
        SetOdbcKeyword(keywords, QStringLiteral("UID"), ACredentials.User);
        SetOdbcKeyword(keywords, QStringLiteral("PWD"), ACredentials.Password);
    }
    if (integrated) {
        keywords.removeIf([](const auto &AKeyword) {
            return AKeyword.first.compare(QLatin1String("UID"), Qt::CaseInsensitive) == 0 ||
                   AKeyword.first.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0;
        });
        SetOdbcKeyword(keywords, QStringLiteral("Trusted_Connection"), QStringLiteral("yes"));
    }
    return keywords;
}

QString OdbcConnectString(const TOdbcKeywords &AKeywords)
{
    QStringList items;
    for (const auto &[name, value] : AKeywords) {
        // Driver names hold blanks and brackets often enough that ODBC writes them braced.
        const bool driver = name.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0 &&
                            !value.startsWith(u'/');
        if (driver || NeedsBraces(value))
            items << name + QStringLiteral("={") +
                         QString(value).replace(u'}', QStringLiteral("}}")) + u'}';
        else
            items << name + u'=' + value;
    }
    return items.join(u';');
}

TOdbcDriverTraits OdbcDriverTraits(const QString &ALibrary, bool AMultipleResults)
{
    const auto uses = [&](const char *AName) {
        return ALibrary.contains(QLatin1String(AName), Qt::CaseInsensitive);
    };
    TOdbcDriverTraits traits;
    if (uses("sqlite3odbc") || uses("sqliteodbc")) {
        // Runs every statement of a batch but keeps only the last one's result, and says
        // it has no multiple results: split here. It speaks SQLite's own UTF-8 through
        // its ANSI calls only, and a column's values may exceed its declared size.
        traits.WholeBatch = false;
        traits.Utf8Char = true;
        traits.Utf8Statements = true;
    } else if (uses("maodbc") || uses("myodbc")) {
        // Returns every result of a batch, but only with multi-statements switched on;
        // after SQLSetPos, SQLGetData still reads the block's first row. Its SQLCancel
        // releases the connection's lock, which the running thread holds, and closes
        // the cursor under that thread when it finds the lock free: a process that
        // cancels with it hangs now and then when it next frees the statement.
        traits.MultiStatementOption = true;
        traits.KillQuery = true;
        traits.Utf8Char = true;
        traits.ExactSizes = true;
        traits.PositionedGetData = false;
    } else if (uses("psqlodbc") || uses("tdsodbc")) {
        // Whole batches: PostgreSQL runs a batch as one transaction (an error undoes all
        // of it), and a T-SQL batch keeps its variables from one statement to the next.
        traits.WholeBatch = true;
        traits.ExactSizes = true;
    } else {
        traits.WholeBatch = AMultipleResults;
    }
    return traits;
}

QString WithMultiStatements(const QString &AOption)
{
    bool ok = false;
    const qulonglong option = AOption.trimmed().toULongLong(&ok);
    return QString::number((ok ? option : 0) | MultiStatementsBit);
}

} // namespace db
