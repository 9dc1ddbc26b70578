/*
 * Splits a connection string into pieces at each ";" that lies outside a quoted value, and records
 * for each piece its span, trimmed name, unquoted value and any error. Pieces never throws and
 * returns malformed pieces as well. Parse throws the first error it meets, skips blank pieces, and
 * of items with the same name (compared without case) keeps only the last, at the place where that
 * last one was written. Value and Contains search the list in order with the same comparison.
 */
#include "connection_items.h"

#include "error.h"

namespace db {

namespace
{

qsizetype SkipSpaces(const QString &AText, qsizetype APos)
{
    while (APos < AText.size() && AText[APos].isSpace())
        ++APos;
    return APos;
}

// Reads the quoted value that starts at APos into AValue; returns the position after
// the closing quote, or -1 when there is none.
qsizetype ReadQuoted(const QString &AText, qsizetype APos, QString &AValue)
{
    // The opening character picks which quote closes the value, and APos moves past it. Example:
    // 'a''b' at position 0 gives the value a'b and returns 6, the position after the closing
    // quote.
    const QChar quote = AText[APos++];
    while (APos < AText.size()) {
        if (AText[APos] == quote) {
            if (APos + 1 < AText.size() && AText[APos + 1] == quote) {
                AValue += quote;
                APos += 2;
                continue;
            }
            return APos + 1;
        }
        AValue += AText[APos++];
    }
    // The text ended before any closing quote was found.
    return -1;
}

} // namespace

QList<TConnectionItems::TPiece> TConnectionItems::Pieces(const QString &AText)
{
    QList<TPiece> pieces;
    const qsizetype length = AText.size();
    qsizetype pos = 0;
    // A string ending in ";" has a last, blank piece after it.
    bool more = length > 0;
    while (more) {
        TPiece piece;
        piece.Start = pos;
        qsizetype semicolon = AText.indexOf(u';', pos);
        if (semicolon < 0)
            semicolon = length;
        const qsizetype equals = AText.indexOf(u'=', pos);
        qsizetype end = semicolon;
        // An "=" after the ";" belongs to a later piece, so this piece has none. Blank text is a
        // blank piece, not an error.
        if (equals < 0 || equals > semicolon) {
            const QString item = AText.mid(pos, semicolon - pos).trimmed();
            if (!item.isEmpty())
                piece.Error = QStringLiteral("The connection string item \"%1\" has no \"=\".")
                                  .arg(item);
        } else {
            piece.IsItem = true;
            piece.Name = AText.mid(pos, equals - pos).trimmed();
            const qsizetype valueStart = SkipSpaces(AText, equals + 1);
            // Only a value that starts with a quote is read as quoted. Any other value runs to the
            // first ";", so it cannot hold one.
            if (valueStart < length && (AText[valueStart] == u'"' || AText[valueStart] == u'\'')) {
                const qsizetype closed = ReadQuoted(AText, valueStart, piece.Value);
                if (closed < 0) {
                    piece.Error = QStringLiteral("The value of the connection string item \"%1\" "
                                                 "has no closing quote.")
                                      .arg(piece.Name);
                    // An unclosed quote takes in the rest of the string, so this is the last
                    // piece.
                    end = length;
                } else {
                    end = SkipSpaces(AText, closed);
                    if (end < length && AText[end] != u';') {
                        piece.Error = QStringLiteral("Unexpected text after the quoted value of "
                                                     "the connection string item \"%1\".")
                                          .arg(piece.Name);
                        // The piece reaches to the next ";", so the following piece starts after
                        // it.
                        end = AText.indexOf(u';', end);
                        if (end < 0)
                            end = length;
                    }
                }
            } else {
                piece.Value = AText.mid(valueStart, semicolon - valueStart).trimmed();
            }
        }
        // Example "a=1;": end is 3, so Length is 4 and pos becomes 4. The blank second piece then
        // ends at 4, and more becomes false.
        piece.Length = end - pos;
        pieces.append(std::move(piece));
        more = end < length;
        pos = end + 1;
    }
    return pieces;
}

TConnectionItems TConnectionItems::Parse(const QString &AText)
{
    TConnectionItems result;
    for (TPiece &piece : Pieces(AText)) {
        if (!piece.Error.isEmpty())
            throw TError(piece.Error);
        if (!piece.IsItem)
            continue;
        // An earlier item with the same name is dropped so that the last one counts.
        for (qsizetype i = 0; i < result.List.size(); ++i)
            if (SameName(result.List[i].first, piece.Name)) {
                result.List.removeAt(i);
                break;
            }
        result.List.append({std::move(piece.Name), std::move(piece.Value)});
    }
    return result;
}

bool TConnectionItems::SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

QString TConnectionItems::Value(const QString &AName, const QString &ADefault) const
{
    for (const auto &item : List)
        if (SameName(item.first, AName))
            return item.second;
    return ADefault;
}

bool TConnectionItems::Contains(const QString &AName) const
{
    for (const auto &item : List)
        if (SameName(item.first, AName))
            return true;
    return false;
}

} // namespace db
