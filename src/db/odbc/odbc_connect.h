#pragma once

#include "db/connection_items.h"
#include "db/provider.h"

#include <QList>
#include <QPair>
#include <QString>

namespace db
{

// Which providers' items a connection string holds.
enum class TOdbcFlavour {
    AnyDriver, // MSDASQL, ODBC: Data Source is a DSN, Driver names an installed driver
    FreeTds,   // SQLOLEDB, MSOLEDBSQL, SQLNCLI11: SQL Server or Sybase through FreeTDS
};

using TOdbcKeywords = QList<QPair<QString, QString>>;

// The ODBC keywords for the items of a connection string. Data Source becomes DSN
// (Server for FreeTDS), Initial Catalog Database, User ID and Password UID and PWD,
// Integrated Security=SSPI Trusted_Connection=yes; Provider, Persist Security Info and
// the timeouts (which the layer applies itself) are dropped; every other item passes
// through under its own name. Given credentials replace UID and PWD. A FreeTDS string
// names AFreeTdsDriver unless it has a Driver item. A name ODBC cannot carry raises
// TError naming the item.
TOdbcKeywords OdbcKeywords(TOdbcFlavour AFlavour, const TConnectionItems &AItems,
                           const TCredentials &ACredentials, const QString &AFreeTdsDriver);
// The value of keyword AName (without case), or empty.
QString OdbcKeyword(const TOdbcKeywords &AKeywords, const QString &AName);
void SetOdbcKeyword(TOdbcKeywords &AKeywords, const QString &AName, const QString &AValue);
// "name=value;..." with every value that holds ";", "{" or "}" (or blanks at its ends)
// in braces, "}" doubled, so that no value can end its item and start another.
QString OdbcConnectString(const TOdbcKeywords &AKeywords);

// What the layer does differently for some drivers, told apart by their library's
// file name (as odbcinst.ini or SQL_DRIVER_NAME gives it).
struct TOdbcDriverTraits {
    // The whole batch goes to the driver in one SQLExecDirect and its results are read
    // with SQLMoreResults; otherwise the layer splits it into statements.
    bool WholeBatch = true;
    // SQL_C_CHAR text comes as UTF-8 whatever the locale; otherwise text is fetched as
    // wide characters.
    bool Utf8Char = false;
    // Statements go as UTF-8 through the ANSI call: the driver has no wide one, and
    // the driver manager would narrow wide text to one byte a character.
    bool Utf8Statements = false;
    // MySQL and MariaDB run a batch only with the multi-statement bit of OPTION set
    // (and give UTF-8 with CHARSET=utf8mb4, which the layer sets).
    bool MultiStatementOption = false;
    // A text or binary column never holds more than its declared size.
    bool ExactSizes = false;
    // SQLGetData reads the row that SQLSetPos chose inside a block of rows.
    bool PositionedGetData = true;
    // A cancel is sent as KILL QUERY for the session's server thread over a second
    // connection, not through SQLCancel.
    bool KillQuery = false;
};
// AMultipleResults: what the driver says of itself (SQL_MULT_RESULT_SETS), for drivers
// the table does not know.
TOdbcDriverTraits OdbcDriverTraits(const QString &ALibrary, bool AMultipleResults);

// The OPTION value with the multi-statement bit of MySQL and MariaDB set.
QString WithMultiStatements(const QString &AOption);

} // namespace db
