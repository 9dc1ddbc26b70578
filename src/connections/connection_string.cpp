/*
 * Reads "Name=value;..." connection strings in two ways. ReadItems applies its own quote rule and
 * feeds the single-value lookup used for display. SplitCredentials walks the access layer's pieces
 * and rebuilds the string without passwords.
 */
#include "connection_string.h"

#include "db/connection_items.h"

#include <QStringList>

namespace
{

// Reading splits with regard to quoted items; see GetConnectionStringValue.
QStringList ReadItems(const QString &AText)
{
    QStringList items;
    qsizetype pos = 0;
    const qsizetype size = AText.size();
    // Each pass takes one item, quoted or plain, then steps over the ';' that ends it. A ';' at
    // the very end adds an empty last item, so "a=1;" gives "a=1" and "".
    while (pos < size) {
        if (AText[pos] == u'"') {
            // A quoted text runs to the next lone mark (or the end); a doubled mark
            // stands for one.
            QString item;
            for (++pos; pos < size; ++pos) {
                if (AText[pos] == u'"') {
                    if (pos + 1 < size && AText[pos + 1] == u'"') {
                        item += u'"';
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item += AText[pos];
            }
            items += item;
        } else {
            // A plain item runs to the next ';' with no regard to quotes inside it, so Data
            // Source="a;b" splits into two items.
            qsizetype end = AText.indexOf(u';', pos);
            if (end < 0)
                end = size;
            items += AText.mid(pos, end - pos);
            pos = end;
        }
        if (pos < size && AText[pos] == u';') {
            ++pos;
            if (pos == size)
                items += QString();
        }
    }
    return items;
}

bool HasName(const QString &AItem, const QString &AKey)
{
    // The name is everything before the first '='; an item with no '=' never matches.
    const qsizetype eq = AItem.indexOf(u'=');
    return eq >= 0 && QStringView(AItem).left(eq).compare(AKey, Qt::CaseInsensitive) == 0;
}

} // namespace

QString GetConnectionStringValue(const QString &AConnectionString, const QString &AKey)
{
    for (const QString &item : ReadItems(AConnectionString)) {
        if (!HasName(item, AKey))
            continue;
        const QString value = item.mid(item.indexOf(u'=') + 1);
        // A value written as two quotation marks reads as empty.
        return value == QLatin1String("\"\"") ? QString() : value;
    }
    return {};
}

TCredentialSplit SplitCredentials(const QString &AConnectionString)
{
    using db::TConnectionItems;
    TCredentialSplit result;
    QStringList kept;
    // Each piece keeps its Start and Length in the original text, so every kept piece is copied
    // exactly as written. A later User ID or Password piece overwrites an earlier value.
    for (const TConnectionItems::TPiece &piece : TConnectionItems::Pieces(AConnectionString)) {
        if (!piece.Error.isEmpty())
            continue;
        if (piece.IsItem && TConnectionItems::SameName(piece.Name, QStringLiteral("Password"))) {
            result.Password = piece.Value;
            continue;
        }
        if (piece.IsItem && TConnectionItems::SameName(piece.Name, QStringLiteral("User ID")))
            result.Login = piece.Value;
        kept += AConnectionString.mid(piece.Start, piece.Length);
    }
    result.ConnectionString = kept.join(u';');
    return result;
}
