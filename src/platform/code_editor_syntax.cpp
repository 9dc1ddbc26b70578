/*
 * Reads the highlighter and colour scheme JSON documents into TSyntaxDefinition and TColorScheme,
 * and styles text one line at a time. Each Load parses into a local object and replaces its own
 * state only after every check passes, so a failed load leaves the previous definition or scheme
 * in place. StyleLine walks a line's bytes and writes one element number per byte into the
 * caller's buffer. It returns a TLineState that the caller must pass as the start state of the
 * following line; the state carries an unclosed range, its nesting depth and the folding level.
 * Element numbers come from ElementIndex during loading, with 0 kept for "Editor", and
 * TColorScheme maps element names to colours.
 */
#include "platform/code_editor_syntax.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace platform
{

namespace
{

// The ceiling for folding levels; every increase in StyleLine is clamped to it, so the level fits
// the bits TLineState::Pack gives it.
constexpr int MaxFoldLevel = 0x3FF;
const QString SampleSeparator = QStringLiteral("$$$");

// Both documents go through here: malformed JSON fails with the parser's offset, and so does a
// document lacking an object under ARoot, a top-level array included, since document.object() is
// then empty.
bool ParseDocument(const QByteArray &AJson, const char *ARoot, QJsonObject &AObject,
                   QString *AError)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(AJson, &parseError);
    if (document.isNull()) {
        if (AError)
            *AError = QStringLiteral("Ошибка в документе JSON (позиция %1): %2")
                          .arg(parseError.offset)
                          .arg(parseError.errorString());
        return false;
    }
    const QJsonValue root = document.object().value(QLatin1String(ARoot));
    if (!root.isObject()) {
        if (AError)
            *AError = QStringLiteral("В документе нет объекта \"%1\".").arg(QLatin1String(ARoot));
        return false;
    }
    AObject = root.toObject();
    return true;
}

bool StartsWith(const char *AText, int ALength, int APos, const QByteArray &AToken)
{
    // An empty token never matches, and the length check keeps memcmp inside the line, so closers
    // and openers are never looked for past the line end.
    return !AToken.isEmpty() && APos + AToken.size() <= ALength &&
           memcmp(AText + APos, AToken.constData(), size_t(AToken.size())) == 0;
}

// Lower-cases a word into ABuffer and wraps it without copying; words too long to
// be a keyword give an empty array.
QByteArray LowerWord(const char *AText, int ALength, char (&ABuffer)[64])
{
    // A word longer than the buffer is not copied, so the fixed array is never overrun.
    if (ALength > int(sizeof ABuffer))
        return {};
    for (int i = 0; i < ALength; ++i) {
        const char c = AText[i];
        ABuffer[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return QByteArray::fromRawData(ABuffer, ALength);
}

QSet<QByteArray> WordSet(const QJsonArray &AWords)
{
    QSet<QByteArray> words;
    // Stored lower-cased so that StyleLine's lookups, which lower each scanned word, match
    // whatever case the document used.
    for (const QJsonValue &word : AWords)
        words.insert(word.toString().toLower().toUtf8());
    return words;
}

} // namespace

QColor ParseSchemeColor(const QString &AText)
{
    // Blank text gives an invalid colour; Load rejects that for editor colours but keeps it as
    // unset for element colours.
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return {};
    return QColor::fromString(text);
}

// Names are matched ignoring case, so "Comment" and "comment" share one style number. A new name
// is appended and gets the next number; for example, the first distinct name after "Editor" gets
// 1.
int TSyntaxDefinition::ElementIndex(const QString &AName)
{
    if (AName.isEmpty())
        return 0;
    for (int i = 0; i < FElements.size(); ++i)
        if (FElements[i].compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    FElements.append(AName);
    return int(FElements.size()) - 1;
}

bool TSyntaxDefinition::Load(const QByteArray &AJson, QString *AError)
{
    QJsonObject highlighter;
    if (!ParseDocument(AJson, "Highlighter", highlighter, AError))
        return false;
    const QJsonObject rules = highlighter.value(QStringLiteral("MainRules")).toObject();
    if (rules.isEmpty()) {
        if (AError)
            *AError = QStringLiteral("В определении подсветки нет правил \"MainRules\".");
        return false;
    }
    // Everything is built into result and moved into *this only at the end, so every early return
    // leaves the current definition as it was.
    TSyntaxDefinition result;
    const QJsonObject general = highlighter.value(QStringLiteral("Info"))
                                    .toObject()
                                    .value(QStringLiteral("General"))
                                    .toObject();
    result.FName = general.value(QStringLiteral("Name")).toString();
    for (const QJsonValue &line : general.value(QStringLiteral("Sample")).toArray())
        result.FSample.append(line.toString());

    result.FWordChars = rules.value(QStringLiteral("WordChars")).toString().toUtf8();
    const QJsonObject comments = rules.value(QStringLiteral("Comments")).toObject();
    result.FLineComment = comments.value(QStringLiteral("LineComment")).toString();
    const QJsonArray block = comments.value(QStringLiteral("BlockComment")).toArray();
    // Block comment tokens are taken only from a two-item array; any other shape leaves them
    // empty.
    if (block.size() == 2) {
        result.FBlockOpen = block[0].toString();
        result.FBlockClose = block[1].toString();
    }
    for (const QJsonValue &value : rules.value(QStringLiteral("Ranges")).toArray()) {
        const QJsonObject object = value.toObject();
        TSyntaxRange range;
        range.Open = object.value(QStringLiteral("Open")).toString().toUtf8();
        range.Close = object.value(QStringLiteral("Close")).toString().toUtf8();
        const QString escape = object.value(QStringLiteral("Escape")).toString();
        // Only the first character of the Escape string is used.
        range.Escape = escape.isEmpty() ? 0 : escape.at(0).toLatin1();
        range.Nested = object.value(QStringLiteral("Nested")).toBool();
        range.Fold = object.value(QStringLiteral("Fold")).toBool();
        range.Element = result.ElementIndex(object.value(QStringLiteral("Element")).toString());
        // An empty opener is refused because StartsWith never matches it, so such a range could
        // never start.
        if (range.Open.isEmpty()) {
            if (AError)
                *AError = QStringLiteral("Диапазон подсветки без открывающего знака.");
            return false;
        }
        result.FRanges.append(range);
    }
    // Range numbers are kept as index + 1 in the low byte of TLineState::Pack, so at most 250
    // ranges keep every value within that byte.
    if (result.FRanges.size() > 250) {
        if (AError)
            *AError = QStringLiteral("Слишком много диапазонов в определении подсветки.");
        return false;
    }
    for (const QJsonValue &value : rules.value(QStringLiteral("KeyLists")).toArray()) {
        const QJsonObject object = value.toObject();
        TSyntaxKeywords keywords;
        keywords.Element = result.ElementIndex(object.value(QStringLiteral("Element")).toString());
        keywords.Words = WordSet(object.value(QStringLiteral("Words")).toArray());
        result.FKeywords.append(keywords);
    }
    const QJsonObject numbers = rules.value(QStringLiteral("Numbers")).toObject();
    result.FNumberElement =
        result.ElementIndex(numbers.value(QStringLiteral("Element")).toString());
    const QJsonObject symbols = rules.value(QStringLiteral("Symbols")).toObject();
    result.FSymbolElement =
        result.ElementIndex(symbols.value(QStringLiteral("Element")).toString());
    result.FSymbols = symbols.value(QStringLiteral("Chars")).toString().toUtf8();
    const QJsonObject folding = rules.value(QStringLiteral("CodeFolding")).toObject();
    result.FFoldOpen = WordSet(folding.value(QStringLiteral("Open")).toArray());
    result.FFoldClose = WordSet(folding.value(QStringLiteral("Close")).toArray());
    result.FFoldBrackets = folding.value(QStringLiteral("Brackets")).toBool();
    if (result.FElements.size() > 60) {
        if (AError)
            *AError = QStringLiteral("Слишком много элементов в определении подсветки.");
        return false;
    }
    *this = std::move(result);
    return true;
}

bool TSyntaxDefinition::IsWordStart(unsigned char AChar) const
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z') || AChar == '_' ||
           AChar >= 0x80 || (AChar && FWordChars.contains(char(AChar)));
}

bool TSyntaxDefinition::IsWordChar(unsigned char AChar) const
{
    return IsWordStart(AChar) || (AChar >= '0' && AChar <= '9');
}

TLineState TSyntaxDefinition::StyleLine(const char *AText, int ALength, TLineState AStart,
                                        uint8_t *AStyles) const
{
    TLineState state = AStart;
    // A start state naming a range beyond this definition's list is read as no open range, so
    // FRanges[state.Range - 1] stays in bounds.
    if (state.Range > FRanges.size())
        state.Range = 0;
    bool afterClose = false; // the previous word closed a block
    char buffer[64];
    int pos = 0;

    // Continues the open range from APos; returns where styling goes on.
    auto runRange = [&](int APos) {
        const TSyntaxRange &range = FRanges[state.Range - 1];
        int i = APos;
        // A range with no closer, such as a line comment, takes the rest of the line and never
        // carries into the next one.
        if (range.Close.isEmpty()) {
            memset(AStyles + APos, range.Element, size_t(ALength - APos));
            state.Range = 0;
            state.Depth = 0;
            return ALength;
        }
        while (i < ALength) {
            // An escape skips itself and the next byte, so with Escape '\\' the quote in 'a\'b'
            // does not close the string; an escape as the line's last byte is ordinary.
            if (range.Escape && AText[i] == range.Escape && i + 1 < ALength) {
                i += 2;
            } else if (StartsWith(AText, ALength, i, range.Close)) {
                i += int(range.Close.size());
                if (state.Depth > 0) {
                    --state.Depth;
                } else {
                    memset(AStyles + APos, range.Element, size_t(i - APos));
                    state.Range = 0;
                    // Only a range carried in from earlier lines opened a block.
                    if (range.Fold && APos == 0)
                        state.Level = std::max(0, state.Level - 1);
                    return i;
                }
            } else if (range.Nested && StartsWith(AText, ALength, i, range.Open)) {
                i += int(range.Open.size());
                // Depth is clamped to 0xFF because Pack keeps it in one byte.
                state.Depth = std::min(state.Depth + 1, 0xFF);
            } else {
                ++i;
            }
        }
        // Still unclosed at the line end: the rest is styled, and state.Range stays set so the
        // next line resumes inside the range.
        memset(AStyles + APos, range.Element, size_t(ALength - APos));
        return ALength;
    };

    if (state.Range)
        pos = runRange(0);
    while (pos < ALength) {
        const unsigned char c = static_cast<unsigned char>(AText[pos]);
        int rangeIndex = -1;
        // Ranges are tried in document order and the first matching opener wins, so a longer
        // opener listed after a shorter one with the same prefix is never chosen.
        for (int r = 0; r < FRanges.size(); ++r)
            if (StartsWith(AText, ALength, pos, FRanges[r].Open)) {
                rangeIndex = r;
                break;
            }
        if (rangeIndex >= 0) {
            const TSyntaxRange &range = FRanges[rangeIndex];
            const int open = pos;
            state.Range = rangeIndex + 1;
            state.Depth = 0;
            memset(AStyles + pos, range.Element, size_t(range.Open.size()));
            pos = runRange(pos + int(range.Open.size()));
            if (pos > open + range.Open.size())
                memset(AStyles + open, range.Element, size_t(range.Open.size()));
            // Only a range still open at the line end raises the fold level; one closed on the
            // same line leaves it unchanged, and runRange lowers it on the line that closes it.
            if (state.Range && range.Fold)
                state.Level = std::min(state.Level + 1, MaxFoldLevel);
            afterClose = false;
            continue;
        }
        if (IsWordStart(c)) {
            int end = pos + 1;
            while (end < ALength && IsWordChar(static_cast<unsigned char>(AText[end])))
                ++end;
            const QByteArray word = LowerWord(AText + pos, end - pos, buffer);
            int element = 0;
            for (const TSyntaxKeywords &list : FKeywords)
                if (list.Words.contains(word)) {
                    element = list.Element;
                    break;
                }
            // A word in no keyword list gets the plain style 0.
            memset(AStyles + pos, element, size_t(end - pos));
            // "END CASE", "END IF": the word after END closes, it opens nothing.
            const bool close = FFoldClose.contains(word);
            if (close)
                state.Level = std::max(0, state.Level - 1);
            else if (!afterClose && FFoldOpen.contains(word))
                state.Level = std::min(state.Level + 1, MaxFoldLevel);
            afterClose = close;
            pos = end;
            continue;
        }
        // A number starts with a digit, or with a dot followed by a digit. It then takes digits,
        // dots, letters and a sign right after e or E, so "1.5e-3" is one token, while in "2-3"
        // the minus ends the first number.
        if ((c >= '0' && c <= '9') ||
            (c == '.' && pos + 1 < ALength && AText[pos + 1] >= '0' && AText[pos + 1] <= '9')) {
            int end = pos + 1;
            while (end < ALength) {
                const char d = AText[end];
                if ((d >= '0' && d <= '9') || d == '.' || (d >= 'a' && d <= 'z') ||
                    (d >= 'A' && d <= 'Z'))
                    ++end;
                else if ((d == '+' || d == '-') && (AText[end - 1] == 'e' || AText[end - 1] == 'E'))
                    ++end;
                else
                    break;
            }
            memset(AStyles + pos, FNumberElement, size_t(end - pos));
            pos = end;
            continue;
        }
        // Brackets change the fold level only when they are in the Chars list, because this test
        // comes first.
        if (c && FSymbols.contains(char(c))) {
            AStyles[pos] = uint8_t(FSymbolElement);
            if (FFoldBrackets && c == '(')
                state.Level = std::min(state.Level + 1, MaxFoldLevel);
            else if (FFoldBrackets && c == ')')
                state.Level = std::max(0, state.Level - 1);
        } else {
            // Any other byte, whitespace included, gets style 0, so every byte of the line
            // receives a style.
            AStyles[pos] = 0;
        }
        // Spaces and tabs keep afterClose and any other byte clears it: in "END IF" the IF opens
        // nothing, but in "END; IF" it opens a block.
        if (c != ' ' && c != '\t')
            afterClose = false;
        ++pos;
    }
    return state;
}

QStringList TSyntaxDefinition::SamplePreview(const QStringList &ASample)
{
    // The separator must be a whole line equal to "$$$"; without one, the whole sample is the
    // preview and there are no commands.
    const qsizetype separator = ASample.indexOf(SampleSeparator);
    return separator < 0 ? ASample : ASample.mid(0, separator);
}

QStringList TSyntaxDefinition::SampleCommands(const QStringList &ASample)
{
    const qsizetype separator = ASample.indexOf(SampleSeparator);
    // Only the lines after the separator line; the separator itself is dropped.
    return separator < 0 ? QStringList() : ASample.mid(separator + 1);
}

bool TColorScheme::Load(const QByteArray &AJson, QString *AError)
{
    QJsonObject colors;
    if (!ParseDocument(AJson, "Colors", colors, AError))
        return false;
    // Editor colours are gathered apart and each must parse, unlike element colours, which may be
    // blank.
    QHash<QString, QColor> editor;
    const QJsonObject editorObject = colors.value(QStringLiteral("Editor")).toObject();
    for (auto it = editorObject.begin(); it != editorObject.end(); ++it) {
        const QColor color = ParseSchemeColor(it.value().toString());
        if (!color.isValid()) {
            if (AError)
                *AError = QStringLiteral("Неверный цвет \"%1\" для \"%2\".")
                              .arg(it.value().toString(), it.key());
            return false;
        }
        // Keys are lowered here and again in EditorColor, so lookups ignore case.
        editor.insert(it.key().toLower(), color);
    }
    QList<TSchemeElement> elements;
    for (const QJsonValue &value : colors.value(QStringLiteral("Elements")).toArray()) {
        const QJsonObject object = value.toObject();
        TSchemeElement element;
        element.Name = object.value(QStringLiteral("Name")).toString();
        element.Foreground =
            ParseSchemeColor(object.value(QStringLiteral("Foreground")).toString());
        element.Background =
            ParseSchemeColor(object.value(QStringLiteral("Background")).toString());
        const QString style = object.value(QStringLiteral("Style")).toString();
        // Style flags are found as substrings ignoring case, so "bold italic" and "Italic,Bold"
        // both set two flags.
        element.Bold = style.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
        element.Italic = style.contains(QLatin1String("Italic"), Qt::CaseInsensitive);
        element.Underline = style.contains(QLatin1String("Underline"), Qt::CaseInsensitive);
        elements.append(element);
    }
    if (elements.isEmpty() ||
        elements.first().Name.compare(QLatin1String("Editor"), Qt::CaseInsensitive) != 0) {
        if (AError)
            *AError = QStringLiteral("Первый элемент цветовой схемы должен называться \"Editor\".");
        return false;
    }
    // The Editor element stands in for unset colours of the others, so its own are filled: black
    // text, and the "background" editor colour or else white.
    TSchemeElement &first = elements.first();
    if (!first.Foreground.isValid())
        first.Foreground = Qt::black;
    if (!first.Background.isValid())
        first.Background = editor.value(QStringLiteral("background"), Qt::white);
    // Committed only after every check, so a failed load keeps the previous scheme.
    FEditor = std::move(editor);
    FElements = std::move(elements);
    return true;
}

QColor TColorScheme::EditorColor(const QString &AName, const QColor &AFallback) const
{
    return FEditor.value(AName.toLower(), AFallback);
}

const TSchemeElement &TColorScheme::Element(const QString &AName) const
{
    for (const TSchemeElement &element : FElements)
        if (element.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return element;
    // FElements is never empty: it starts with one element, and Load assigns only a list whose
    // first element is Editor, so this fallback always exists.
    return FElements.first();
}

} // namespace platform
