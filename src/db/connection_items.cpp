#include "connection_items.h"

#include "error.h"

namespace db {

TConnectionItems TConnectionItems::Parse(const QString &AText)
{
    TConnectionItems result;
    const qsizetype length = AText.size();
    qsizetype pos = 0;
    while (pos < length) {
        const qsizetype equals = AText.indexOf(u'=', pos);
        const qsizetype semicolon = AText.indexOf(u';', pos);
        if (semicolon == pos) { // an empty item
            ++pos;
            continue;
        }
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            const QString item = AText.mid(pos, semicolon < 0 ? -1 : semicolon - pos).trimmed();
            if (item.isEmpty()) {
                pos = semicolon < 0 ? length : semicolon + 1;
                continue;
            }
            throw TError(QStringLiteral("The connection string item \"%1\" has no \"=\".")
                             .arg(item));
        }
        const QString name = AText.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        while (pos < length && AText[pos].isSpace())
            ++pos;
        QString value;
        if (pos < length && (AText[pos] == u'"' || AText[pos] == u'\'')) {
            const QChar quote = AText[pos++];
            bool closed = false;
            while (pos < length) {
                if (AText[pos] == quote) {
                    if (pos + 1 < length && AText[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += AText[pos++];
            }
            if (!closed)
                throw TError(
                    QStringLiteral("The value of the connection string item \"%1\" has no "
                                   "closing quote.")
                        .arg(name));
            while (pos < length && AText[pos].isSpace())
                ++pos;
            if (pos < length && AText[pos] != u';')
                throw TError(QStringLiteral("Unexpected text after the quoted value of the "
                                            "connection string item \"%1\".")
                                 .arg(name));
        } else {
            const qsizetype end = semicolon < 0 ? length : semicolon;
            value = AText.mid(pos, end - pos).trimmed();
            pos = end;
        }
        if (pos < length && AText[pos] == u';')
            ++pos;
        for (qsizetype i = 0; i < result.List.size(); ++i)
            if (result.List[i].first.compare(name, Qt::CaseInsensitive) == 0) {
                result.List.removeAt(i);
                break;
            }
        result.List.append({name, value});
    }
    return result;
}

QString TConnectionItems::Value(const QString &AName, const QString &ADefault) const
{
    for (const auto &item : List)
        if (item.first.compare(AName, Qt::CaseInsensitive) == 0)
            return item.second;
    return ADefault;
}

bool TConnectionItems::Contains(const QString &AName) const
{
    for (const auto &item : List)
        if (item.first.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace db
