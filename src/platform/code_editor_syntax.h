#pragma once

// The highlighting definition and colour scheme of the editor control, read from
// their JSON documents, and the line tokenizer that styles text with them. No
// widgets here, so that both are tested without a window.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace platform
{

// One delimited token kind: a comment, a string or a quoted name.
struct TSyntaxRange {
    QByteArray Open;
    QByteArray Close; // empty: runs to the end of the line (a line comment)
    char Escape = 0;  // the character that makes the next one literal, 0: none
    bool Nested = false;
    bool Fold = false; // a range over several lines is a folding block
    int Element = 0;
};

struct TSyntaxKeywords {
    int Element = 0;
    QSet<QByteArray> Words; // lower case
};

// What a line leaves to the next: an open range (index + 1, 0 none), its nesting
// depth and the folding level after the line.
struct TLineState {
    int Range = 0;
    int Depth = 0;
    int Level = 0;

    int Pack() const { return Range | (Depth << 8) | (Level << 16); }
    static TLineState Unpack(int AValue)
    {
        return {AValue & 0xFF, (AValue >> 8) & 0xFF, (AValue >> 16) & 0x7FFF};
    }
};

class TSyntaxDefinition
{
public:
    // Parses a "Highlighter" document; on failure returns false and leaves a
    // message for the user in AError.
    bool Load(const QByteArray &AJson, QString *AError);

    // Styles one line (without its line break) byte by byte; returns the state
    // the line leaves to the next one.
    TLineState StyleLine(const char *AText, int ALength, TLineState AStart, uint8_t *AStyles) const;

    // Element names by style number; number 0 is always "Editor".
    const QStringList &Elements() const { return FElements; }
    const QStringList &Sample() const { return FSample; }
    QString Name() const { return FName; }
    QString LineComment() const { return FLineComment; }
    QString BlockCommentOpen() const { return FBlockOpen; }
    QString BlockCommentClose() const { return FBlockClose; }

    // The sample split at its "$$$" line: the preview text before it, the insert
    // commands after it.
    static QStringList SamplePreview(const QStringList &ASample);
    static QStringList SampleCommands(const QStringList &ASample);

private:
    int ElementIndex(const QString &AName);
    bool IsWordStart(unsigned char AChar) const;
    bool IsWordChar(unsigned char AChar) const;

    QString FName;
    QStringList FElements{QStringLiteral("Editor")};
    QStringList FSample;
    QString FLineComment;
    QString FBlockOpen;
    QString FBlockClose;
    QList<TSyntaxRange> FRanges;
    QList<TSyntaxKeywords> FKeywords;
    QSet<QByteArray> FFoldOpen;
    QSet<QByteArray> FFoldClose;
    QByteArray FWordChars;
    QByteArray FSymbols;
    int FNumberElement = 0;
    int FSymbolElement = 0;
    bool FFoldBrackets = false;
};

struct TSchemeElement {
    QString Name;
    QColor Foreground; // invalid: the "Editor" element's
    QColor Background; // invalid: the editor's background
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

class TColorScheme
{
public:
    // Parses a "Colors" document; the first element must be "Editor".
    bool Load(const QByteArray &AJson, QString *AError);

    // A named colour of the editor's parts, or AFallback when the scheme has none.
    QColor EditorColor(const QString &AName, const QColor &AFallback) const;
    // The element of that name (ignoring case), else the "Editor" element.
    const TSchemeElement &Element(const QString &AName) const;
    const QList<TSchemeElement> &Elements() const { return FElements; }
    TSchemeElement &First() { return FElements.first(); }

private:
    QHash<QString, QColor> FEditor; // keys in lower case
    QList<TSchemeElement> FElements{TSchemeElement{QStringLiteral("Editor"), Qt::black, Qt::white}};
};

// "#RRGGBB", "#AARRGGBB" or an SVG colour name; an invalid colour otherwise.
QColor ParseSchemeColor(const QString &AText);

} // namespace platform
