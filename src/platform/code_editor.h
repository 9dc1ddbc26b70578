#pragma once

// The SQL editor control: highlighting from a JSON definition, colour schemes,
// folding, bookmarks, comment toggles, search with every match highlighted and
// mapped beside the scroll bar, and replace inside the selection. The text
// engine behind it stays private to this class.

#include "platform/key_table.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QWidget>

class QKeyEvent;
class QMenu;

namespace platform
{

class TSyntaxDefinition;
class TColorScheme;

class TCodeEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TCodeEditor(QWidget *AParent = nullptr);
    ~TCodeEditor() override;

    // Loading the look. Each returns false with a user-readable message in AError
    // and leaves the previous definition or scheme in use.
    bool LoadHighlighter(const QByteArray &AJson, QString *AError);
    // No highlighter: the text in the scheme's plain colours.
    void ClearHighlighter();
    bool LoadColors(const QByteArray &AJson, QString *AError);
    QStringList HighlighterSample() const;
    QString HighlighterName() const;
    QString LineCommentToken() const;
    // The element names of the loaded highlighter by style number (0: "Editor").
    QStringList StyleNames() const;
    // The style number of a character position (styles the text up to it first).
    int StyleAt(int ALine, int AColumn);

    // Text. Lines are joined by "\n" inside the control.
    QString Text() const;
    void SetText(const QString &AText);
    // The whole text from UTF-8 bytes as they are, line breaks and zero bytes included,
    // shown from its start: a long value goes in without a wide copy.
    void SetTextUtf8(const QByteArray &AText);
    void Clear();
    int LineCount() const;
    QString LineText(int ALine) const; // without its line break
    // False while the line is hidden inside a folded block.
    bool LineVisible(int ALine) const;
    QString SelectedText() const;
    bool HasSelection() const;
    void ReplaceSelection(const QString &AText);
    // Caret: line from 0, column in characters from 0.
    int CaretLine() const;
    int CaretColumn() const;
    void SetCaret(int ALine, int AColumn);
    // Anchor at (ALineFrom, AColumnFrom), caret at (ALineTo, AColumnTo).
    void SetSelection(int ALineFrom, int AColumnFrom, int ALineTo, int AColumnTo);
    void GetSelection(int &ALineFrom, int &AColumnFrom, int &ALineTo, int &AColumnTo) const;
    // Global screen point of the left-top corner of the cell one row below the caret.
    QPoint PointBelowCaret() const;
    // The height of a text line in pixels.
    int LineHeight() const;

    // Commands.
    void SelectAll();
    void Copy();
    void Cut();
    void Paste();
    void Undo();
    void Redo();
    void Indent();
    void Unindent();
    void UpperCase();
    void LowerCase();
    void ToggleLineComment();
    void ToggleBlockComment();
    void GoToStart();
    void GoToEnd();
    void ToggleBookmark();
    void ClearBookmarks();
    QList<int> Bookmarks() const;
    void SetFocusToText();
    bool TextHasFocus() const;
    QWidget *TextWidget() const;

    bool IsModified() const;
    // Marks the current text as saved; undo stays possible.
    void ClearModified();
    bool IsReadOnly() const;
    void SetReadOnly(bool AReadOnly);

    // Look.
    void SetEditorFont(const QFont &AFont);
    QFont EditorFont() const;
    QColor BackgroundColor() const;
    void SetBackgroundColor(const QColor &AColor);
    QColor ActiveLineColor() const;
    void SetActiveLineColor(const QColor &AColor);
    bool CodeFolding() const;
    void SetCodeFolding(bool AVisible);
    void SetLineNumbersVisible(bool AVisible);
    void SetActiveLineVisible(bool AVisible);
    // Long lines wrapped at word ends to the control's width.
    bool WordWrap() const;
    void SetWordWrap(bool AOn);
    // A right click puts the caret under the pointer unless it lands in the selection.
    void SetRightClickMovesCaret(bool AMoves) { FRightClickMovesCaret = AMoves; }
    void SetContextMenu(QMenu *AMenu);
    // The mouse pointer over the bookmark panel, line numbers and folding column.
    void SetMarginCursor(const QCursor &ACursor);

    // Search: case ignored. Setting the text highlights every match, selects the
    // first one from the start of the text and returns their number.
    int SetSearchText(const QString &AText);
    QString SearchText() const { return FSearchText; }
    int SearchCount() const { return int(FMatches.size()); }
    // Selects the next (previous) match after (before) the caret; beeps and
    // leaves the selection when there is none.
    bool FindNext(bool AForward);
    void SetSearchMapVisible(bool AVisible);
    bool SearchMapVisible() const;
    // Replaces every occurrence, case-sensitively, inside the selection as one
    // undo step; returns how many were replaced.
    int ReplaceInSelection(const QString &AFind, const QString &AReplace);

signals:
    void TextChanged();
    // The text left or returned to its saved state (also through undo).
    void ModifiedChanged();
    void CaretChanged();
    void SelectionChanged();
    // Every key press reaches this first; setting AHandled keeps it from the text.
    void KeyDown(QKeyEvent *AEvent, bool &AHandled);
    // Asked before window shortcuts see a key; setting AWanted sends it to KeyDown.
    void KeyWanted(QKeyEvent *AEvent, bool &AWanted);
    // A click in the text or its margins, in the control's coordinates.
    void Clicked(const QPoint &APos);
    void LineNumberClicked(int ALine);
    void FocusLost();

private:
    class TScintilla;
    class TLexer;
    class TSearchMap;
    friend class TScintilla;
    friend class TSearchMap;

    static constexpr int SearchIndicator = 8;

    // A message to the text engine, for the parts of the control kept in other files.
    long Send(unsigned AMessage, unsigned long AWParam = 0, long ALParam = 0) const;
    long Send(unsigned AMessage, unsigned long AWParam, const char *ALParam) const;
    void ApplyScheme();
    void UpdateLineNumberWidth();
    void RefreshMatches();
    void PaintMatches();
    int Position(int ALine, int AColumn) const;
    void LinePosition(int APosition, int &ALine, int &AColumn) const;
    QList<int> AffectedLines() const;
    void UnfoldLines(int AFirst, int ALast);
    TKeyTable MakeKeys();

    TScintilla *FSci = nullptr;
    TLexer *FLexer = nullptr;
    QWidget *FMap = nullptr;
    QColor FMapColors[3]; // the match map's background, matches and caret line
    TColorScheme *FScheme = nullptr;
    QMenu *FContextMenu = nullptr;
    QCursor FMarginCursor;
    bool FHasMarginCursor = false;
    QFont FFont;
    QColor FBackground;
    QColor FActiveLine;
    bool FFolding = true;
    bool FMapWanted = false;
    bool FRightClickMovesCaret = true;
    bool FLineNumbers = true;
    QString FSearchText;
    QList<QPair<int, int>> FMatches; // byte positions [start, end)
    class QTimer *FSearchTimer = nullptr;
    int FLineNumberDigits = 0;
    TKeyTable FKeys; // the program's own editing keys
};

} // namespace platform
