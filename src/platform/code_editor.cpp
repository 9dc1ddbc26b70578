/*
 * Wraps a QScintilla text control in a widget that adds a highlighter driven by a loaded
 * definition, with folding, bookmarks, a map of search matches beside the scroll bar, comment
 * toggling, and line and column addressing counted in characters. TCodeEditor owns the text
 * control, the lexer, the map and the colour scheme, and the nested classes reach back into it
 * through Owner for its signals, colours, matches and caret. Colours flow from the loaded scheme
 * through ApplyScheme into lexer styles and control settings, and they are applied again after a
 * new highlighter, new colours or a new font. A key goes first to KeyWanted and KeyDown listeners,
 * then to HandleEditorKey, and reaches the control only if none of them takes it.
 */
#include "platform/code_editor.h"

#include "platform/code_editor_syntax.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintilla.h>
#include <vector>

namespace platform
{

namespace
{

// Margin indices in left-to-right order; mouseMoveEvent sums the widths of margins 0 through
// FoldMargin to find where the text begins.
constexpr int BookmarkMargin = 0;
constexpr int LineNumberMargin = 1;
constexpr int FoldMargin = 2;
// Marker number for bookmarks; margin masks and marker lookups use 1 << BookmarkMarker, which is
// 2.
constexpr int BookmarkMarker = 1;
// Width of the search map in pixels.
constexpr int MapWidth = 10;

// The control's own commands that the program does not offer. Their keys belong to the
// windows' commands first (Ctrl+D adds a connection, not a copy of the line); a key no
// window command uses still reaches them.
bool IsExtraCommandKey(QsciScintilla *ASci, const QKeyEvent *AKey)
{
    // Builds the key-plus-modifiers value that QsciCommand bindings use; the keypad flag is
    // dropped so a keypad key matches its main-keyboard binding.
    const int keys = AKey->key() | int(AKey->modifiers() & ~Qt::KeypadModifier);
    const QsciCommand *command = ASci->standardCommands()->boundTo(keys);
    // A key bound to no control command is not an extra command.
    if (!command)
        return false;
    switch (command->command()) {
    case QsciCommand::SelectionDuplicate:
    case QsciCommand::LineDuplicate:
    case QsciCommand::LineDelete:
    case QsciCommand::LineCut:
    case QsciCommand::LineCopy:
    case QsciCommand::LineTranspose:
    case QsciCommand::SelectionLowerCase:
    case QsciCommand::SelectionUpperCase:
    case QsciCommand::ZoomIn:
    case QsciCommand::ZoomOut:
        return true;
    default:
        return false;
    }
}

} // namespace

// The highlighter: styles lines with the loaded definition. Scintilla asks only
// for what it is about to show or what changed, so a long text costs nothing
// until it is scrolled through.
class TCodeEditor::TLexer : public QsciLexerCustom
{
public:
    explicit TLexer(QObject *AParent) : QsciLexerCustom(AParent) {}

    const char *language() const override { return "SQL"; }
    QString description(int AStyle) const override
    {
        // Style numbers are indices into the definition's element list; a number outside it gets
        // an empty name.
        return AStyle >= 0 && AStyle < Definition.Elements().size() ? Definition.Elements()[AStyle]
                                                                    : QString();
    }
    // Eight style bits allow style numbers 0 to 255, which matches the uint8_t styles that
    // styleText produces.
    int styleBitsNeeded() const override { return 8; }

    void styleText(int AStart, int AEnd) override
    {
        // Does nothing without an attached control or with an empty range.
        QsciScintilla *sci = editor();
        if (!sci || AEnd <= AStart)
            return;
        // Widens the requested range to whole lines, because the definition styles line by line
        // from a carried state: firstLine holds AStart and lastLine holds the byte before AEnd.
        const int firstLine =
            int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AStart));
        const int lastLine =
            int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AEnd - 1));
        const int startPos =
            int(sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine));
        // Ends at the next line's start so the line break is included, or at the document length
        // on the last line.
        const int endPos =
            lastLine + 1 < sci->lines()
                ? int(sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1))
                : sci->length();
        // One extra byte takes the terminating zero that SCI_GETTEXTRANGE writes; it is cut off
        // again after the read.
        QByteArray bytes(endPos - startPos + 1, '\0');
        sci->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, startPos, endPos, bytes.data());
        bytes.truncate(endPos - startPos);
        // Every byte starts with style 0; the line-break bytes, which StyleLine is never given,
        // keep it.
        std::vector<uint8_t> styles(size_t(bytes.size()), 0);
        // The state saved on the line above lets a construct left open at that line's end continue
        // here; the first line starts from a default state.
        TLineState state = firstLine > 0 ? TLineState::Unpack(int(sci->SendScintilla(
                                               QsciScintillaBase::SCI_GETLINESTATE, firstLine - 1)))
                                         : TLineState{};
        int offset = 0;
        for (int line = firstLine; line <= lastLine && offset <= bytes.size(); ++line) {
            int end = int(bytes.indexOf('\n', offset));
            if (end < 0)
                end = int(bytes.size());
            int textEnd = end;
            // A carriage return is kept out of the styled text, so the definition sees only the
            // line's characters.
            if (textEnd > offset && bytes[textEnd - 1] == '\r')
                --textEnd;
            const int levelBefore = state.Level;
            // StyleLine writes one style per byte of the line and returns the state at the line's
            // end.
            state = Definition.StyleLine(bytes.constData() + offset, textEnd - offset, state,
                                         styles.data() + offset);
            // The state is saved per line so that a later call starting lower down can resume from
            // it through Unpack.
            sci->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, state.Pack());
            // A line's fold level is the depth before it, and the line is a fold header when the
            // depth rises within it. For example, a line at depth 0 that ends at depth 1 gets BASE
            // | HEADER, and the next line gets BASE + 1.
            int level = QsciScintillaBase::SC_FOLDLEVELBASE + levelBefore;
            if (state.Level > levelBefore)
                level |= QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
            sci->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, line, level);
            // Steps past the line break; the loop ends when the buffer or the requested lines run
            // out.
            offset = end + 1;
        }
        // Hands the styles over in runs of equal values, so styles 0,0,3,3,3,0 become
        // setStyling(2,0), setStyling(3,3) and setStyling(1,0).
        startStyling(startPos);
        int run = 0;
        for (int i = 1; i <= int(styles.size()); ++i)
            if (i == int(styles.size()) || styles[size_t(i)] != styles[size_t(run)]) {
                setStyling(i - run, styles[size_t(run)]);
                run = i;
            }
    }

    // The loaded definition; LoadHighlighter replaces it and then restyles the whole text.
    TSyntaxDefinition Definition;
};

// The text engine, with the hooks the control needs from its events.
class TCodeEditor::TScintilla : public QsciScintilla
{
public:
    TScintilla(TCodeEditor *AOwner) : QsciScintilla(AOwner), Owner(AOwner) {}

protected:
    bool event(QEvent *AEvent) override
    {
        // Qt sends this before a key press to ask whether the focused widget keeps the key instead
        // of a window shortcut. Extra command keys skip QsciScintilla's handler, so the control
        // cannot claim them.
        if (AEvent->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(AEvent);
            bool wanted = false;
            // A listener sets wanted to keep the key away from window shortcuts; accepting the
            // override delivers it here as a key press.
            emit Owner->KeyWanted(key, wanted);
            if (wanted) {
                key->accept();
                return true;
            }
            // Left unaccepted, the key goes to a window shortcut if there is one, and
            // otherwise arrives here as an ordinary key press.
            if (IsExtraCommandKey(this, key))
                return QAbstractScrollArea::event(AEvent);
        }
        return QsciScintilla::event(AEvent);
    }

    // KeyDown listeners go first, then the editor's own keys; a key that either of them takes
    // never reaches the control.
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        bool handled = false;
        emit Owner->KeyDown(AEvent, handled);
        if (handled || Owner->HandleEditorKey(AEvent)) {
            AEvent->accept();
            return;
        }
        QsciScintilla::keyPressEvent(AEvent);
    }

    void mousePressEvent(QMouseEvent *AEvent) override
    {
        // A right click moves the caret unless it lands inside the selection.
        if (AEvent->button() == Qt::RightButton) {
            // Compares document positions; a click on the selection's end counts as inside it.
            const QPoint p = AEvent->position().toPoint();
            const long pos = SendScintilla(SCI_POSITIONFROMPOINT, p.x(), p.y());
            const long start = SendScintilla(SCI_GETSELECTIONSTART);
            const long end = SendScintilla(SCI_GETSELECTIONEND);
            // So the context menu acts at the click, or keeps a selection that the click lands in.
            if (start == end || pos < start || pos > end)
                SendScintilla(SCI_GOTOPOS, pos);
        }
        QsciScintilla::mousePressEvent(AEvent);
    }

    void mouseReleaseEvent(QMouseEvent *AEvent) override
    {
        // Emitted after the control has handled the release, so the caret and selection are
        // already updated; the point is in this widget's coordinates.
        QsciScintilla::mouseReleaseEvent(AEvent);
        if (AEvent->button() == Qt::LeftButton)
            emit Owner->Clicked(Owner->mapFromGlobal(AEvent->globalPosition().toPoint()));
    }

    void mouseMoveEvent(QMouseEvent *AEvent) override
    {
        QsciScintilla::mouseMoveEvent(AEvent);
        // Only when no button is held, so a drag keeps its cursor, and only once a margin cursor
        // has been set.
        if (!Owner->FHasMarginCursor || AEvent->buttons() != Qt::NoButton)
            return;
        int margins = 0;
        // The margins sit left of the text, so the text starts at the sum of their widths.
        for (int margin = 0; margin <= FoldMargin; ++margin)
            margins += marginWidth(margin);
        if (AEvent->position().x() < margins)
            viewport()->setCursor(Owner->FMarginCursor);
    }

    void focusOutEvent(QFocusEvent *AEvent) override
    {
        QsciScintilla::focusOutEvent(AEvent);
        // Opening a popup such as the context menu does not count as losing focus.
        if (AEvent->reason() != Qt::PopupFocusReason)
            emit Owner->FocusLost();
    }

    void contextMenuEvent(QContextMenuEvent *AEvent) override
    {
        // A menu set through SetContextMenu replaces the control's own; a null menu brings the
        // control's own back.
        if (Owner->FContextMenu)
            Owner->FContextMenu->exec(AEvent->globalPos());
        else
            QsciScintilla::contextMenuEvent(AEvent);
    }

private:
    TCodeEditor *Owner;
};

// The overview of the search matches beside the scroll bar; a click scrolls there.
class TCodeEditor::TSearchMap : public QWidget
{
public:
    explicit TSearchMap(TCodeEditor *AOwner) : QWidget(AOwner), Owner(AOwner)
    {
        setFixedWidth(MapWidth);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Colour 0 is the map background, 1 the match marks and 2 the caret line; ApplyScheme
        // fills all three.
        painter.fillRect(rect(), Owner->FMapColors[0]);
        // At least one line, so an empty text does not divide by zero.
        const int lines = std::max(1, Owner->LineCount());
        const int h = height();
        int lastY = -1;
        for (const auto &match : Owner->FMatches) {
            const int line = int(
                Owner->FSci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, match.first));
            const int y = int(qint64(line) * (h - 2) / lines);
            // Matches in a row that land on the same pixel row are drawn once.
            if (y == lastY)
                continue;
            lastY = y;
            painter.fillRect(1, y, width() - 2, 2, Owner->FMapColors[1]);
        }
        // The caret line is a one-pixel line across the full width, drawn over the matches.
        const int caretY = int(qint64(Owner->CaretLine()) * (h - 2) / lines);
        painter.fillRect(0, caretY, width(), 1, Owner->FMapColors[2]);
    }

    void mousePressEvent(QMouseEvent *AEvent) override
    {
        const int lines = Owner->LineCount();
        const int line = int(qint64(AEvent->position().y()) * lines / std::max(1, height()));
        Owner->SetCaret(std::clamp(line, 0, std::max(0, lines - 1)), 0);
        // Scrolls the caret line into view, then hands focus back to the text so typing continues
        // there.
        Owner->FSci->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        Owner->SetFocusToText();
    }

private:
    TCodeEditor *Owner;
};

TCodeEditor::TCodeEditor(QWidget *AParent)
    : QWidget(AParent), FScheme(new TColorScheme), FBackground(Qt::white),
      FActiveLine(QColor(0xE8, 0xF2, 0xFE))
{
    // No margins or spacing, so the map sits directly against the control's scroll bar.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FSci = new TScintilla(this);
    FMap = new TSearchMap(this);
    // The map starts hidden; the caret handler below repaints it only while it is visible.
    FMap->hide();
    layout->addWidget(FSci);
    layout->addWidget(FMap);
    // Focus given to the editor widget goes to the text control.
    setFocusProxy(FSci);

    FLexer = new TLexer(this);
    FSci->setUtf8(true);
    // New line breaks are a single LF, which matches what SetText stores.
    FSci->setEolMode(QsciScintilla::EolUnix);
    FSci->setLexer(FLexer);
    // Tabs are four blanks; Tab and Shift+Tab on a selection shift its lines.
    FSci->setIndentationsUseTabs(false);
    FSci->setTabWidth(4);
    FSci->setTabIndents(true);
    FSci->setBackspaceUnindents(true);
    FSci->setIndentationGuides(true);
    FSci->setAutoIndent(true);
    FSci->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    FSci->setCaretLineVisible(true);
    FSci->setEdgeMode(QsciScintilla::EdgeNone);
    FSci->setAutoCompletionSource(QsciScintilla::AcsNone);
    FSci->setWrapMode(QsciScintilla::WrapNone);
    // Allows scrolling past the last line.
    FSci->SendScintilla(QsciScintillaBase::SCI_SETENDATLASTLINE, 0L);
    FSci->SendScintilla(QsciScintillaBase::SCI_SETMULTIPLESELECTION, 0L);
    // With tracking on and a starting width of one pixel, the horizontal scroll range grows to the
    // widest line drawn so far.
    FSci->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1L);
    FSci->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1L);

    // The bookmark margin is clickable and shows only the bookmark marker; its clicks arrive
    // through marginClicked below.
    FSci->setMarginType(BookmarkMargin, QsciScintilla::SymbolMarginColor);
    FSci->setMarginWidth(BookmarkMargin, 16);
    FSci->setMarginSensitivity(BookmarkMargin, true);
    FSci->setMarginMarkerMask(BookmarkMargin, 1 << BookmarkMarker);
    FSci->markerDefine(QsciScintilla::Bookmark, BookmarkMarker);
    FSci->setMarginType(LineNumberMargin, QsciScintilla::NumberMargin);
    FSci->setMarginLineNumbers(LineNumberMargin, true);
    FSci->setMarginSensitivity(LineNumberMargin, true);
    // The line-number margin shows no markers.
    FSci->setMarginMarkerMask(LineNumberMargin, 0);
    FSci->setFolding(QsciScintilla::BoxedTreeFoldStyle, FoldMargin);
    FSci->setMarginWidth(FoldMargin, 18);

    // Search matches are drawn as a translucent box under the text.
    FSci->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, SearchIndicator,
                        QsciScintillaBase::INDIC_FULLBOX);
    FSci->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, SearchIndicator, 110L);
    FSci->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, SearchIndicator, 1L);

    // Single shot and restarted on each change, so matches are recounted once edits pause for 150
    // ms.
    FSearchTimer = new QTimer(this);
    FSearchTimer->setSingleShot(true);
    FSearchTimer->setInterval(150);
    connect(FSearchTimer, &QTimer::timeout, this, &TCodeEditor::RefreshMatches);

    connect(FSci, &QsciScintilla::textChanged, this, [this] {
        UpdateLineNumberWidth();
        // Only while a search is active; with no search text there is nothing to recount.
        if (!FSearchText.isEmpty())
            FSearchTimer->start();
        emit TextChanged();
    });
    connect(FSci, &QsciScintilla::cursorPositionChanged, this, [this] {
        // The caret mark on the map follows the caret.
        if (FMap->isVisible())
            FMap->update();
        emit CaretChanged();
    });
    connect(FSci, &QsciScintilla::selectionChanged, this, &TCodeEditor::SelectionChanged);
    connect(FSci, &QsciScintilla::modificationChanged, this, &TCodeEditor::ModifiedChanged);
    connect(FSci, &QsciScintilla::marginClicked, this,
            [this](int AMargin, int ALine, Qt::KeyboardModifiers) {
                if (AMargin == LineNumberMargin) {
                    emit LineNumberClicked(ALine);
                } else if (AMargin == BookmarkMargin) {
                    // ToggleBookmark works on the caret line, so the caret moves to the clicked
                    // line first.
                    SetCaret(ALine, 0);
                    ToggleBookmark();
                }
            });

    // Comes last because SetEditorFont runs ApplyScheme, which uses the lexer, the text control
    // and the map created above.
    SetEditorFont(QFont(QStringLiteral("Courier New"), 10));
}

// Passes a raw message to the control, for messages this class has no method of its own for.
long TCodeEditor::Send(unsigned AMessage, unsigned long AWParam, long ALParam) const
{
    return FSci->SendScintilla(AMessage, AWParam, ALParam);
}

long TCodeEditor::Send(unsigned AMessage, unsigned long AWParam, const char *ALParam) const
{
    return FSci->SendScintilla(AMessage, AWParam, ALParam);
}

TCodeEditor::~TCodeEditor()
{
    // Qt deletes child widgets only after this class is gone, and deleting the text
    // engine while it has the focus sends it a focus-out, whose handler calls back
    // into this object. The children whose handlers use this object therefore go
    // first, while it is still whole, and without telling anyone.
    FSci->disconnect(this);
    delete FSci;
    delete FMap;
    // The scheme is owned here; the lexer goes with the other Qt children.
    delete FScheme;
}

// Parses into a local definition, so a failed load leaves the current one in use and reports
// through AError.
bool TCodeEditor::LoadHighlighter(const QByteArray &AJson, QString *AError)
{
    TSyntaxDefinition definition;
    if (!definition.Load(AJson, AError))
        return false;
    FLexer->Definition = std::move(definition);
    // Re-attaching makes the control read the new style list.
    FSci->setLexer(FLexer);
    ApplyScheme();
    // Drops the existing styles so the whole text is styled again with the new definition and
    // scheme.
    FSci->SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
    FSci->recolor();
    return true;
}

// As with LoadHighlighter, a failed parse keeps the current colours.
bool TCodeEditor::LoadColors(const QByteArray &AJson, QString *AError)
{
    TColorScheme scheme;
    if (!scheme.Load(AJson, AError))
        return false;
    *FScheme = std::move(scheme);
    // The first scheme element gives the editor background; the active line defaults to that
    // background when the scheme names no colour for it.
    FBackground = FScheme->First().Background;
    FActiveLine = FScheme->EditorColor(QStringLiteral("ActiveLineBackground"), FBackground);
    ApplyScheme();
    return true;
}

QStringList TCodeEditor::HighlighterSample() const
{
    return FLexer->Definition.Sample();
}
QString TCodeEditor::HighlighterName() const
{
    return FLexer->Definition.Name();
}
QString TCodeEditor::LineCommentToken() const
{
    return FLexer->Definition.LineComment();
}
QStringList TCodeEditor::StyleNames() const
{
    return FLexer->Definition.Elements();
}

// Styling is lazy, so the text is styled up to the requested position before its style is read;
// the result is an index into StyleNames.
int TCodeEditor::StyleAt(int ALine, int AColumn)
{
    const int pos = Position(ALine, AColumn);
    FSci->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, long(pos + 1));
    return int(FSci->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
}

void TCodeEditor::ApplyScheme()
{
    // The first element is the plain-text style, number 0, and the fallback for any style without
    // a foreground.
    const TSchemeElement &base = FScheme->First();
    const QFont font = FFont;
    FLexer->setDefaultFont(font);
    FLexer->setDefaultPaper(FBackground);
    FLexer->setDefaultColor(base.Foreground);
    const QStringList names = FLexer->Definition.Elements();
    for (int style = 0; style < names.size(); ++style) {
        // Each style number is looked up by its element name.
        const TSchemeElement &element = style == 0 ? base : FScheme->Element(names[style]);
        QFont styleFont = font;
        styleFont.setBold(element.Bold);
        styleFont.setItalic(element.Italic);
        styleFont.setUnderline(element.Underline);
        FLexer->setFont(styleFont, style);
        FLexer->setColor(element.Foreground.isValid() ? element.Foreground : base.Foreground,
                         style);
        // Only the plain-text element follows the editor background; the others
        // keep a background of their own if the scheme gives one.
        FLexer->setPaper(
            style > 0 && element.Background.isValid() ? element.Background : FBackground, style);
    }
    FSci->setPaper(FBackground);
    FSci->setColor(base.Foreground);
    FSci->setCaretForegroundColor(FScheme->EditorColor(QStringLiteral("Caret"), base.Foreground));
    FSci->setCaretLineBackgroundColor(FActiveLine);
    const QColor margin =
        FScheme->EditorColor(QStringLiteral("LeftMarginBackground"), QColor(0xEB, 0xEB, 0xEB));
    FSci->setMarginsBackgroundColor(margin);
    FSci->setMarginsForegroundColor(
        FScheme->EditorColor(QStringLiteral("LeftMarginLineNumbers"), Qt::black));
    FSci->setMarginBackgroundColor(
        BookmarkMargin,
        FScheme->EditorColor(QStringLiteral("BookmarkPanelBackground"), QColor(0xBA, 0xBA, 0xBA)));
    const QColor fold = FScheme->EditorColor(QStringLiteral("CodeFoldingBackground"), FBackground);
    FSci->setFoldMarginColors(fold, fold);
    const QColor treeLine =
        FScheme->EditorColor(QStringLiteral("CodeFoldingTreeLine"), QColor(0x80, 0x80, 0x80));
    // Covers every fold marker, whose numbers run from FOLDEREND to FOLDEROPEN: boxes are filled
    // with the fold margin colour and outlined with the tree-line colour.
    for (int marker = int(QsciScintillaBase::SC_MARKNUM_FOLDEREND);
         marker <= int(QsciScintillaBase::SC_MARKNUM_FOLDEROPEN); ++marker) {
        FSci->setMarkerForegroundColor(fold, marker);
        FSci->setMarkerBackgroundColor(treeLine, marker);
    }
    FSci->setMarkerBackgroundColor(
        FScheme->EditorColor(QStringLiteral("BookmarkBackground"), QColor(0x33, 0x66, 0xCC)),
        BookmarkMarker);
    FSci->setSelectionBackgroundColor(
        FScheme->EditorColor(QStringLiteral("SelectionBackground"), QColor(0x33, 0x99, 0xFF)));
    // An invalid colour means the scheme gives none, and selected text then keeps its style
    // colours.
    const QColor selectionText = FScheme->EditorColor(QStringLiteral("SelectionForeground"), {});
    if (selectionText.isValid())
        FSci->setSelectionForegroundColor(selectionText);
    else
        FSci->resetSelectionForegroundColor();
    FSci->setMatchedBraceBackgroundColor(
        FScheme->EditorColor(QStringLiteral("MatchingPairBackground"), QColor(0xB4, 0xEE, 0xB4)));
    FSci->setMatchedBraceForegroundColor(
        FScheme->EditorColor(QStringLiteral("MatchingPairForeground"), base.Foreground));
    FSci->setIndentationGuidesBackgroundColor(FBackground);
    FSci->setIndentationGuidesForegroundColor(
        FScheme->EditorColor(QStringLiteral("IndentGuide"), QColor(0xC0, 0xC0, 0xC0)));
    FSci->setIndicatorForegroundColor(
        FScheme->EditorColor(QStringLiteral("SearchHighlighterBackground"),
                             QColor(0xFF, 0xD7, 0x00)),
        SearchIndicator);
    // The map background defaults to the margin colour.
    FMapColors[0] = FScheme->EditorColor(QStringLiteral("SearchMapBackground"), margin);
    FMapColors[1] =
        FScheme->EditorColor(QStringLiteral("SearchMapMatch"), QColor(0xFF, 0x8C, 0x00));
    FMapColors[2] = FScheme->EditorColor(QStringLiteral("SearchMapActiveLine"), base.Foreground);
    // Line numbers use the editor font; UpdateLineNumberWidth measures the margin's width in it.
    FSci->setMarginsFont(font);
    FMap->update();
    FSci->recolor();
}

void TCodeEditor::UpdateLineNumberWidth()
{
    // Room for at least two digits, plus one more for each power of ten from 100: 99 lines give 2,
    // 100 give 3 and 12345 give 5.
    int digits = 2;
    for (int lines = FSci->lines(); lines >= 100; lines /= 10)
        ++digits;
    // Skips resizing when the digit count is unchanged; callers set FLineNumberDigits to 0 to
    // force a resize.
    if (digits == FLineNumberDigits)
        return;
    FLineNumberDigits = digits;
    // The width fits digits + 1 nines in the margin font, which leaves one digit of spare room.
    FSci->setMarginWidth(LineNumberMargin, QString(digits + 1, QLatin1Char('9')));
}

QString TCodeEditor::Text() const
{
    return FSci->text();
}

void TCodeEditor::SetText(const QString &AText)
{
    QString text = AText;
    // CRLF is replaced before a lone CR so that a CRLF becomes one line break, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    FSci->setText(text);
    // Undo cannot step back into the previous text.
    FSci->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // A new text is shown from its start, however far the previous one was scrolled;
    // the scroll width then grows again with the new text's own lines.
    FSci->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1L);
    FSci->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
    FSci->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0L);
    UpdateLineNumberWidth();
}

void TCodeEditor::Clear()
{
    SetText(QString());
}
int TCodeEditor::LineCount() const
{
    return FSci->lines();
}

QString TCodeEditor::LineText(int ALine) const
{
    // The control's line text includes its break, which is stripped here.
    QString line = FSci->text(ALine);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

bool TCodeEditor::LineVisible(int ALine) const
{
    // False for a line hidden inside a collapsed fold.
    return FSci->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, ALine) != 0;
}

QString TCodeEditor::SelectedText() const
{
    return FSci->selectedText();
}
bool TCodeEditor::HasSelection() const
{
    return FSci->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART) !=
           FSci->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
}

void TCodeEditor::ReplaceSelection(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CRLF breaks in the inserted text become LF, which matches the document's line breaks.
    FSci->replaceSelectedText(text);
}

// Turns a line and a character column into a document position. The line is clamped into the text,
// and columns count characters, not UTF-8 bytes.
int TCodeEditor::Position(int ALine, int AColumn) const
{
    const int line = std::clamp(ALine, 0, std::max(0, FSci->lines() - 1));
    const long start = FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long end = FSci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
    if (AColumn <= 0)
        return int(start);
    const long pos =
        FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, start, long(AColumn));
    return int(pos == 0 || pos > end ? end : pos);
}

void TCodeEditor::LinePosition(int APosition, int &ALine, int &AColumn) const
{
    // The inverse of Position: the column is the number of characters from the line start.
    ALine = int(FSci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, APosition));
    const long start = FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, ALine);
    AColumn =
        int(FSci->SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, start, long(APosition)));
}

int TCodeEditor::CaretLine() const
{
    int line = 0, column = 0;
    LinePosition(int(FSci->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), line, column);
    return line;
}

int TCodeEditor::CaretColumn() const
{
    int line = 0, column = 0;
    LinePosition(int(FSci->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), line, column);
    return column;
}

void TCodeEditor::SetCaret(int ALine, int AColumn)
{
    FSci->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(Position(ALine, AColumn)));
}

void TCodeEditor::SetSelection(int ALineFrom, int AColumnFrom, int ALineTo, int AColumnTo)
{
    // Anchor first and caret second, so ALineTo and AColumnTo mark where the caret ends.
    FSci->SendScintilla(QsciScintillaBase::SCI_SETSEL, long(Position(ALineFrom, AColumnFrom)),
                        long(Position(ALineTo, AColumnTo)));
}

void TCodeEditor::GetSelection(int &ALineFrom, int &AColumnFrom, int &ALineTo, int &AColumnTo) const
{
    // The anchor may lie after the caret, so the two ends come back in selection order, not text
    // order.
    LinePosition(int(FSci->SendScintilla(QsciScintillaBase::SCI_GETANCHOR)), ALineFrom,
                 AColumnFrom);
    LinePosition(int(FSci->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)), ALineTo,
                 AColumnTo);
}

QPoint TCodeEditor::PointBelowCaret() const
{
    const long pos = FSci->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // The point is one text line below the top of the caret, in global coordinates.
    const int x = int(FSci->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, pos));
    const int y = int(FSci->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L, pos));
    const int height = int(FSci->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0L));
    return FSci->viewport()->mapToGlobal(QPoint(x, y + height));
}

void TCodeEditor::SelectAll()
{
    FSci->selectAll(true);
}
void TCodeEditor::Copy()
{
    FSci->copy();
}
void TCodeEditor::Cut()
{
    FSci->cut();
}
void TCodeEditor::Paste()
{
    FSci->paste();
}
void TCodeEditor::Undo()
{
    FSci->undo();
}
void TCodeEditor::Redo()
{
    FSci->redo();
}

// Returns exactly two values, the first and the last line that the selection or caret touches.
QList<int> TCodeEditor::AffectedLines() const
{
    const long start = FSci->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long end = FSci->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    const int first = int(FSci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
    int last = int(FSci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end));
    // A selection that ends at the start of a line (a whole selected line) does
    // not take in the line after it.
    if (last > first && end == FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, last))
        --last;
    return {first, last};
}

void TCodeEditor::UnfoldLines(int AFirst, int ALast)
{
    for (int line = AFirst; line <= ALast; ++line) {
        // Opens any fold that hides the line, then opens the line's own fold if it is a collapsed
        // header, so each line in the range is shown before it is edited.
        FSci->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLE, line);
        const long level = FSci->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
        if ((level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG) &&
            !FSci->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, line))
            FSci->SendScintilla(QsciScintillaBase::SCI_TOGGLEFOLD, line);
    }
}

void TCodeEditor::Indent()
{
    const QList<int> lines = AffectedLines();
    // One undo step covers the whole range.
    FSci->beginUndoAction();
    for (int line = lines[0]; line <= lines[1]; ++line)
        FSci->indent(line);
    FSci->endUndoAction();
}

void TCodeEditor::Unindent()
{
    const QList<int> lines = AffectedLines();
    FSci->beginUndoAction();
    for (int line = lines[0]; line <= lines[1]; ++line)
        FSci->unindent(line);
    FSci->endUndoAction();
}

void TCodeEditor::UpperCase()
{
    FSci->SendScintilla(QsciScintillaBase::SCI_UPPERCASE);
}
void TCodeEditor::LowerCase()
{
    FSci->SendScintilla(QsciScintillaBase::SCI_LOWERCASE);
}

namespace
{

// Counts the spaces and tabs at the start of a line.
int LeadingBlanks(const QByteArray &ALine)
{
    int i = 0;
    while (i < ALine.size() && (ALine[i] == ' ' || ALine[i] == '\t'))
        ++i;
    return i;
}

// The line's UTF-8 bytes without its break; the extra byte takes the zero that SCI_GETTEXTRANGE
// writes.
QByteArray LineBytes(QsciScintilla *ASci, int ALine)
{
    const long start = ASci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, ALine);
    const long end = ASci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, ALine);
    QByteArray bytes(int(end - start) + 1, '\0');
    ASci->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, int(start), int(end), bytes.data());
    bytes.truncate(int(end - start));
    return bytes;
}

} // namespace

namespace
{

// Keeps the anchor and the caret on their text while lines are edited.
struct TSelectionKeeper {
    // Must stay first: Anchor and Caret are initialized from it in declaration order when the
    // keeper is built as TSelectionKeeper{FSci}.
    QsciScintilla *Sci;
    long Anchor = Sci->SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    long Caret = Sci->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);

    // A position after APos shifts by the inserted length; a position at APos stays in front of
    // the new text.
    void Insert(long APos, const QByteArray &AText)
    {
        Sci->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, APos, AText.constData());
        for (long *pos : {&Anchor, &Caret})
            if (*pos > APos)
                *pos += AText.size();
    }
    // Positions after the range move back by its length, and positions inside it fall to APos. For
    // example, deleting 3 at 10 moves 15 to 12 and 11 to 10.
    void Delete(long APos, long ALength)
    {
        Sci->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, APos, ALength);
        for (long *pos : {&Anchor, &Caret})
            if (*pos > APos)
                *pos = std::max(APos, *pos - ALength);
    }
    // Sets the tracked selection once all edits are done.
    void Restore() { Sci->SendScintilla(QsciScintillaBase::SCI_SETSEL, Anchor, Caret); }
};

} // namespace

void TCodeEditor::ToggleLineComment()
{
    // An empty token means the definition has no line comment, and nothing is changed.
    const QByteArray token = FLexer->Definition.LineComment().toUtf8();
    if (token.isEmpty())
        return;
    const bool selection = HasSelection();
    const QList<int> lines = AffectedLines();
    UnfoldLines(lines[0], lines[1]);
    TSelectionKeeper keeper{FSci};
    FSci->beginUndoAction();
    // Each line is toggled on its own: a line whose first non-blank text is the token loses it,
    // and any other line gains it at column 0, so a mixed range changes both ways. The line start
    // is read again for each line, after the edits above it.
    for (int line = lines[0]; line <= lines[1]; ++line) {
        const QByteArray text = LineBytes(FSci, line);
        const long start = FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const int blanks = LeadingBlanks(text);
        if (text.mid(blanks).startsWith(token))
            keeper.Delete(start + blanks, long(token.size()));
        else
            keeper.Insert(start, token);
    }
    FSci->endUndoAction();
    keeper.Restore();
    // Without a selection the caret walks down, so repeated use comments a run of lines.
    if (!selection)
        FSci->SendScintilla(QsciScintillaBase::SCI_LINEDOWN);
}

// The first affected line decides. If its text after the blanks starts with the opener, the opener
// is removed there and the closer is removed from the end of the last line when it ends with one;
// otherwise the opener goes after the first line's blanks and the closer goes at the end of the
// last line.
void TCodeEditor::ToggleBlockComment()
{
    const QByteArray open = FLexer->Definition.BlockCommentOpen().toUtf8();
    const QByteArray close = FLexer->Definition.BlockCommentClose().toUtf8();
    if (open.isEmpty() || close.isEmpty())
        return;
    const QList<int> lines = AffectedLines();
    UnfoldLines(lines[0], lines[1]);
    TSelectionKeeper keeper{FSci};
    FSci->beginUndoAction();
    const QByteArray first = LineBytes(FSci, lines[0]);
    const long firstStart = FSci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lines[0]);
    const int blanks = LeadingBlanks(first);
    const bool commented = first.mid(blanks).startsWith(open);
    if (commented)
        keeper.Delete(firstStart + blanks, long(open.size()));
    else
        keeper.Insert(firstStart + blanks, open);
    // Read after the first edit, so on a single line the end position already includes the added
    // or removed opener.
    const QByteArray last = LineBytes(FSci, lines[1]);
    const long lastEnd = FSci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, lines[1]);
    if (!commented)
        keeper.Insert(lastEnd, close);
    else if (last.mid(LeadingBlanks(last)).endsWith(close))
        keeper.Delete(lastEnd - close.size(), long(close.size()));
    FSci->endUndoAction();
    keeper.Restore();
}

void TCodeEditor::GoToStart()
{
    FSci->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
}
void TCodeEditor::GoToEnd()
{
    FSci->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
}

void TCodeEditor::ToggleBookmark()
{
    const int line = CaretLine();
    // Toggles only the bookmark bit among the caret line's markers.
    if (FSci->markersAtLine(line) & (1 << BookmarkMarker))
        FSci->markerDelete(line, BookmarkMarker);
    else
        FSci->markerAdd(line, BookmarkMarker);
}

void TCodeEditor::ClearBookmarks()
{
    FSci->markerDeleteAll(BookmarkMarker);
}

QList<int> TCodeEditor::Bookmarks() const
{
    QList<int> lines;
    // markerFindNext returns -1 when no later line has the marker, so the lines come back in
    // ascending order.
    for (int line = FSci->markerFindNext(0, 1 << BookmarkMarker); line >= 0;
         line = FSci->markerFindNext(line + 1, 1 << BookmarkMarker))
        lines.append(line);
    return lines;
}

void TCodeEditor::SetFocusToText()
{
    FSci->setFocus(Qt::OtherFocusReason);
}
bool TCodeEditor::TextHasFocus() const
{
    return FSci->hasFocus();
}
QWidget *TCodeEditor::TextWidget() const
{
    return FSci;
}

bool TCodeEditor::IsModified() const
{
    return FSci->isModified();
}
void TCodeEditor::ClearModified()
{
    FSci->setModified(false);
}
bool TCodeEditor::IsReadOnly() const
{
    return FSci->isReadOnly();
}
void TCodeEditor::SetReadOnly(bool AReadOnly)
{
    FSci->setReadOnly(AReadOnly);
}

void TCodeEditor::SetEditorFont(const QFont &AFont)
{
    FFont = AFont;
    FSci->setFont(AFont);
    FLineNumberDigits = 0;
    ApplyScheme();
    UpdateLineNumberWidth();
}

QFont TCodeEditor::EditorFont() const
{
    return FFont;
}
QColor TCodeEditor::BackgroundColor() const
{
    return FBackground;
}

void TCodeEditor::SetBackgroundColor(const QColor &AColor)
{
    FBackground = AColor;
    // Also written into the scheme's first element, so later ApplyScheme runs keep it.
    FScheme->First().Background = AColor;
    ApplyScheme();
}

QColor TCodeEditor::ActiveLineColor() const
{
    return FActiveLine;
}

void TCodeEditor::SetActiveLineColor(const QColor &AColor)
{
    FActiveLine = AColor;
    // Changes only the caret line colour; a later LoadColors replaces it with the scheme's value.
    FSci->setCaretLineBackgroundColor(AColor);
}

bool TCodeEditor::CodeFolding() const
{
    return FFolding;
}

void TCodeEditor::SetCodeFolding(bool AVisible)
{
    FFolding = AVisible;
    // Unfolding before the margin goes means no text stays hidden with no margin left to open it.
    if (!AVisible)
        FSci->SendScintilla(QsciScintillaBase::SCI_FOLDALL, 1L); // expand everything first
    FSci->setFolding(AVisible ? QsciScintilla::BoxedTreeFoldStyle : QsciScintilla::NoFoldStyle,
                     FoldMargin);
    FSci->setMarginWidth(FoldMargin, AVisible ? 18 : 0);
}

void TCodeEditor::SetLineNumbersVisible(bool AVisible)
{
    // The bookmark margin is shown and hidden together with the line numbers.
    FSci->setMarginWidth(BookmarkMargin, AVisible ? 16 : 0);
    // Reset so that UpdateLineNumberWidth sets the width even when the digit count is unchanged.
    FLineNumberDigits = 0;
    if (AVisible)
        UpdateLineNumberWidth();
    else
        FSci->setMarginWidth(LineNumberMargin, 0);
}

void TCodeEditor::SetContextMenu(QMenu *AMenu)
{
    FContextMenu = AMenu;
}

// The text control's mouse handler applies this cursor while the pointer is over the margins.
void TCodeEditor::SetMarginCursor(const QCursor &ACursor)
{
    FMarginCursor = ACursor;
    FHasMarginCursor = true;
}

bool TCodeEditor::HandleEditorKey(QKeyEvent *AEvent)
{
    // The keypad flag and any other flags are dropped, so only Shift, Ctrl, Alt and Meta decide
    // the match.
    const Qt::KeyboardModifiers mods =
        AEvent->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = AEvent->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_Slash) {
        ToggleLineComment();
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
               (key == Qt::Key_Slash || key == Qt::Key_Question)) {
        // Both Slash and Question are accepted, since Shift+/ can report either key code.
        ToggleBlockComment();
    } else if (mods == Qt::NoModifier && key == Qt::Key_F3) {
        FindNext(true);
    } else if (mods == Qt::ShiftModifier && key == Qt::Key_F3) {
        FindNext(false);
    } else if (mods == Qt::ControlModifier && key == Qt::Key_F2) {
        ToggleBookmark();
    } else if (mods == Qt::NoModifier && key == Qt::Key_Tab && HasSelection()) {
        // Tab without a selection is not taken, so the control inserts its own indentation.
        Indent();
    } else if (key == Qt::Key_Backtab && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        // Shift+Tab arrives as Backtab and unindents with or without a selection.
        Unindent();
    } else {
        return false;
    }
    // True tells keyPressEvent to accept the key and keep it from the control.
    return true;
}

} // namespace platform
