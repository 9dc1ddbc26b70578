/*
 * Wraps the ODBC C API: one process-wide environment, owned handles freed on destruction, driver
 * info text, diagnostics turned into user-facing messages, and UTF-16 to UTF-8 conversion.
 * Diagnostics pass from OdbcDiagnostics, which reads every record and strips software tags, to
 * OdbcMessage, which merges their texts or falls back. OdbcEnvironment must succeed before handles
 * are allocated under it.
 */
#include "odbc_api.h"

#include "db/error.h"

namespace db
{

SQLHENV OdbcEnvironment()
{
    // Built once on first call; a failure is kept too, so every later call raises TError again
    // without retrying.
    static const SQLHENV environment = [] {
        SQLHENV env = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            return SQLHENV(SQL_NULL_HENV);
        // ODBC 3 behaviour has to be requested on the environment before connection handles are
        // allocated under it.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return env;
    }();
    if (environment == SQL_NULL_HENV)
        throw TError(QStringLiteral("The ODBC driver manager (unixODBC) could not be started."));
    return environment;
}

TOdbcHandle::TOdbcHandle(SQLSMALLINT AType, SQLHANDLE AParent) : HandleType(AType)
{
    // The parent's diagnostics explain the failure: a statement's parent is read as a connection,
    // any other as an environment.
    if (!SQL_SUCCEEDED(SQLAllocHandle(AType, AParent, &Handle))) {
        const QString message = OdbcMessage(
            OdbcDiagnostics(AType == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, AParent),
            QStringLiteral("The ODBC driver manager could not allocate a handle."));
        Handle = SQL_NULL_HANDLE;
        throw TError(message);
    }
}

TOdbcHandle::~TOdbcHandle()
{
    if (Handle != SQL_NULL_HANDLE)
        SQLFreeHandle(HandleType, Handle);
}

QString OdbcInfoText(SQLHDBC ADbc, SQLUSMALLINT AWhat)
{
    SQLWCHAR text[256] = {};
    SQLSMALLINT length = 0;
    // The buffer length is passed in bytes and length comes back in bytes, hence the division; a
    // failed call yields an empty string.
    if (!SQL_SUCCEEDED(SQLGetInfoW(ADbc, AWhat, text, sizeof text, &length)))
        return {};
    return OdbcString(text, length / static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
}

namespace
{

// "[unixODBC][Driver Manager]text" and "[FreeTDS][SQL Server]text" name the software
// that passed the message on; the user wants the text.
QString WithoutTags(QString AText)
{
    // Strips leading bracketed tags one by one, so "[A][B]text" becomes "text"; an unclosed
    // bracket stops the loop and keeps the rest.
    while (AText.startsWith(u'[')) {
        const qsizetype close = AText.indexOf(u']');
        if (close < 0)
            break;
        AText.remove(0, close + 1);
    }
    // psqlODBC closes every server error with a line of its own saying just that.
    static const QString psqlTail = QStringLiteral(";\nError while executing the query");
    if (AText.endsWith(psqlTail))
        AText.chop(psqlTail.size());
    return AText.trimmed();
}

} // namespace

std::vector<TOdbcDiag> OdbcDiagnostics(SQLSMALLINT AType, SQLHANDLE AHandle)
{
    std::vector<TOdbcDiag> result;
    if (AHandle == SQL_NULL_HANDLE)
        return result;
    std::vector<SQLWCHAR> text(1024);
    // Records count from 1; the loop ends at the first call that does not succeed, including when
    // no records remain.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(AType, AHandle, record, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        // A truncated text reports its full length in characters; the buffer grows to that plus a
        // terminator and the same record is read again.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<size_t>(length) + 1);
            rc = SQLGetDiagRecW(AType, AHandle, record, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        result.push_back({OdbcString(state, 5), static_cast<int>(native),
                          WithoutTags(OdbcString(text.data(), length))});
    }
    return result;
}

QString OdbcMessage(const std::vector<TOdbcDiag> &ADiags, const QString &AFallback)
{
    QStringList lines;
    for (const TOdbcDiag &diag : ADiags)
        if (!diag.Text.isEmpty() && !lines.contains(diag.Text))
            lines << diag.Text;
    // Empty and repeated texts are dropped, so two records with the same text give one line.
    return lines.isEmpty() ? AFallback : lines.join(u'\n');
}

size_t OdbcUtf16ToUtf8(const char16_t *AText, size_t ACount, std::string &AScratch)
{
    // A unit yields at most three bytes and a surrogate pair four for two units, so three per unit
    // always fits; the scratch only grows.
    if (AScratch.size() < ACount * 3)
        AScratch.resize(ACount * 3);
    char *const start = AScratch.data();
    char *out = start;
    size_t i = 0;
    // Most text is ASCII: a plain copy loop the compiler vectorises.
    while (i < ACount && AText[i] < 0x80)
        *out++ = static_cast<char>(AText[i++]);
    for (; i < ACount; ++i) {
        uint32_t code = AText[i];
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
            continue;
        }
        if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            continue;
        }
        // A high surrogate followed by a low one combines: D83D DE00 gives U+1F600, written F0 9F
        // 98 80; a lone surrogate becomes U+FFFD and takes the three-byte path below.
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool paired = code < 0xDC00 && i + 1 < ACount && AText[i + 1] >= 0xDC00 &&
                                AText[i + 1] <= 0xDFFF;
            if (!paired) {
                code = 0xFFFD;
            } else {
                code = 0x10000 + ((code - 0xD800) << 10) + (AText[++i] - 0xDC00);
                *out++ = static_cast<char>(0xF0 | (code >> 18));
                *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (code & 0x3F));
                continue;
            }
        }
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    // The bytes written; AScratch may be longer, and its tail is left over from earlier calls.
    return static_cast<size_t>(out - start);
}

} // namespace db
