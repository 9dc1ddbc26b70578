/*
 * Cuts a batch into statements, using sqlite3_complete to judge where a statement ends. The text
 * is scanned as UTF-8 bytes. Each ";" closes a candidate that runs from the last cut, and the cut
 * moves only when SQLite calls that candidate complete. IsBlank drops the pieces that hold no
 * statement.
 */
#include "odbc_split.h"

#include <QByteArray>
#include <sqlite3.h>

namespace db
{

namespace
{

// True when AText holds nothing but blanks, ";" and comments.
bool IsBlank(const QByteArray &AText)
{
    const char *p = AText.constData(), *end = p + AText.size();
    while (p < end) {
        // Every byte up to a space counts as blank, control characters included, and so does ';'.
        // "; ;" is therefore blank.
        if (*p == ';' || static_cast<unsigned char>(*p) <= ' ') {
            ++p;
        } else if (*p == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (*p == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p + 1 < end && !(p[0] == '*' && p[1] == '/'))
                ++p;
            p = std::min(p + 2, end);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

QStringList OdbcSplitStatements(const QString &ABatch)
{
    QStringList statements;
    const QByteArray text = ABatch.toUtf8();
    qsizetype start = 0;
    const auto take = [&](qsizetype AEnd) {
        const QByteArray statement = text.mid(start, AEnd - start);
        if (!IsBlank(statement))
            statements << QString::fromUtf8(statement).trimmed();
        start = AEnd;
    };
    for (qsizetype semicolon = text.indexOf(';'); semicolon >= 0;
         semicolon = text.indexOf(';', semicolon + 1)) {
        // sqlite3_complete needs a terminated string; the candidate ends at this ";".
        const QByteArray candidate = text.mid(start, semicolon + 1 - start);
        // A ";" inside quotes leaves the candidate incomplete. For "select ';';" the first ";"
        // gives no cut and the second one does.
        if (sqlite3_complete(candidate.constData()))
            take(semicolon + 1);
    }
    // The rest after the last cut becomes the final statement, so it needs no ";".
    take(text.size());
    return statements;
}

} // namespace db
