#pragma once

#include <QString>
#include <QStringList>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <vector>

namespace db
{

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");

// The process's ODBC environment (ODBC 3 behaviour), made on first use. Handles made
// from it may be used on any thread; unixODBC and the drivers serialise what they must.
SQLHENV OdbcEnvironment();

// A handle freed when it goes out of scope.
class TOdbcHandle
{
public:
    TOdbcHandle(SQLSMALLINT AType, SQLHANDLE AParent);
    ~TOdbcHandle();
    TOdbcHandle(const TOdbcHandle &) = delete;
    TOdbcHandle &operator=(const TOdbcHandle &) = delete;

    SQLHANDLE Get() const { return Handle; }
    SQLSMALLINT Type() const { return HandleType; }

private:
    SQLSMALLINT HandleType;
    SQLHANDLE Handle = SQL_NULL_HANDLE;
};

// A text item of SQLGetInfo (SQL_DBMS_NAME, ...); empty when the driver has none.
QString OdbcInfoText(SQLHDBC ADbc, SQLUSMALLINT AWhat);

// One diagnostic record of a handle.
struct TOdbcDiag {
    QString State; // SQLSTATE, five characters
    int Native = 0;
    QString Text; // without the "[vendor][component]" tags that lead it
};

std::vector<TOdbcDiag> OdbcDiagnostics(SQLSMALLINT AType, SQLHANDLE AHandle);
// The diagnostics as one message for the user; AFallback when the driver gave none.
QString OdbcMessage(const std::vector<TOdbcDiag> &ADiags, const QString &AFallback);

// AText as the NUL-terminated wide string ODBC's W functions take; valid while AText is.
inline SQLWCHAR *OdbcWide(const QString &AText)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(AText.utf16()));
}
inline QString OdbcString(const SQLWCHAR *AText, qsizetype ALength = -1)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(AText), ALength);
}

// Writes the UTF-8 form of ACount UTF-16 code units at the start of AScratch, which
// only grows, and returns its length; an unpaired surrogate becomes U+FFFD, so that
// broken driver text never breaks the grid.
size_t OdbcUtf16ToUtf8(const char16_t *AText, size_t ACount, std::string &AScratch);

} // namespace db
