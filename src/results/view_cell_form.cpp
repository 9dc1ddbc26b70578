/*
 * Fills the cell viewer window and runs its commands. Open stores a value's whole text in FField,
 * and RestoreMemoProp puts it on screen through ShowText. ShowText keeps the unbroken text in
 * FText and gives the editor a copy with over-long lines split. FText is what copy, save and the
 * XML and JSON formatting read. Formatting and saving run through RunInBackground on copies of it,
 * and FStop, a shared stop flag, marks the one formatting that may still write its result back.
 * Keys reach the window through the editor's KeyDown and KeyWanted signals and the table from
 * MakeKeys.
 */
#include "results/view_cell_form.h"

#include "platform/background.h"
#include "platform/code_editor.h"
#include "platform/error.h"
#include "platform/file_dialog.h"
#include "results/cell_text.h"
#include "results/text_format.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstring>

namespace
{

// True for a UTF-8 continuation byte (bit pattern 10xxxxxx), which is never the first byte of a
// character; ShownLines does not cut in front of one.
bool IsContinuation(char AByte)
{
    return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80;
}

// AText with every line longer than AMax bytes broken into pieces of at most AMax
// bytes, each cut at a character's start; the text itself when no line is that long.
QByteArray ShownLines(const QByteArray &AText, qsizetype AMax, bool &ABroken)
{
    const char *data = AText.constData();
    const qsizetype size = AText.size();
    // Index of the next newline at or after AFrom, or size when the last line has none.
    auto lineEnd = [&](qsizetype AFrom) {
        const void *found = std::memchr(data + AFrom, '\n', size_t(size - AFrom));
        return found ? static_cast<const char *>(found) - data : size;
    };
    // The first pass only finds out whether any line is longer than AMax, so the common case
    // returns the text without a copy; an empty text returns at once.
    ABroken = false;
    for (qsizetype start = 0; start < size && !ABroken; start = lineEnd(start) + 1)
        ABroken = lineEnd(start) - start > AMax;
    if (!ABroken)
        return AText;
    QByteArray shown;
    // Each piece adds one newline, so about size / AMax of them are reserved on top of the text;
    // AMax must be above zero.
    shown.reserve(size + size / AMax + 1);
    for (qsizetype start = 0; start < size;) {
        const qsizetype end = lineEnd(start);
        while (end - start > AMax) {
            // Example with AMax 10: a 25-byte ASCII line comes out as pieces of 10, 10 and 5
            // bytes. If the byte at start + 10 continues a character, the cut moves back to that
            // character's first byte, so the piece is shorter and the character goes whole to the
            // next piece.
            qsizetype cut = start + AMax;
            // The cut never goes below start + 1, so each piece holds at least one byte and the
            // loop always moves on, even over bytes that are not valid UTF-8.
            while (cut > start + 1 && IsContinuation(data[cut]))
                --cut;
            shown.append(data + start, cut - start);
            shown += '\n';
            start = cut;
        }
        shown.append(data + start, end - start);
        // The line's own newline is written only where there was one, so a text without a final
        // newline gains none.
        if (end < size)
            shown += '\n';
        start = end + 1;
    }
    return shown;
}

// A value's whole text in UTF-8: text values as they were fetched, without a detour
// through a wide string.
QByteArray CellText(const db::TValue &AValue)
{
    // Text values are copied byte for byte; every other kind goes through FullText and is encoded
    // as UTF-8.
    if (AValue.Kind() == db::TValue::vkText)
        return QByteArray(AValue.Bytes().data(), qsizetype(AValue.Bytes().size()));
    return FullText(AValue).toUtf8();
}

// A tool button picture of a few letters, for the commands the style has none for.
QIcon LetterIcon(const QString &AText)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("Tahoma"));
    // Three or more letters, such as "XML" or "{ }", use 12 pixels so they fit in 32; one or two,
    // such as the pilcrow, use 18.
    font.setPixelSize(AText.size() > 2 ? 12 : 18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x40, 0x80));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, AText);
    return QIcon(pixmap);
}

} // namespace

// What a formatting hands back to the window thread.
struct TViewCellForm::TFormatted {
    // Text is the formatted UTF-8 result; Error is the message of an exception other than
    // TStopped; Stopped is set when the worker gave up on TStopped.
    QByteArray Text;
    QString Error;
    bool Stopped = false;
};

// The window stays on top of the others and is not modal. The actions are made first because the
// toolbar and the key table refer to them.
TViewCellForm::TViewCellForm(QWidget *AOwner, TSupport ASupport)
    : QWidget(AOwner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      Support(std::move(ASupport))
{
    setObjectName(QStringLiteral("ViewCellForm"));
    setWindowTitle(QStringLiteral("Просмотр"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    CreateActions();
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->addActions({tbCopy, tbSave, tbFind});
    ToolBar->addSeparator();
    ToolBar->addActions({tbWordWrap, tbXML, tbJSON, tbRefresh});
    ToolBar->addSeparator();
    ToolBar->addAction(tbClose);

    Editor = new platform::TCodeEditor(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->SetReadOnly(true);
    // 16 pixels, given in points: the control takes a font's size in points only.
    QFont editorFont(QStringLiteral("Courier New"));
    // At 96 dots per inch this is 12 points.
    editorFont.setPointSizeF(16 * 72.0 / logicalDpiY());
    editorFont.setStyleHint(QFont::Monospace);
    Editor->SetEditorFont(editorFont);
    Editor->SetLineNumbersVisible(false);
    Editor->SetActiveLineVisible(false);
    Editor->SetRightClickMovesCaret(false);
    Editor->SetCodeFolding(false);
    // The plain view uses the default colour scheme and no highlighter; FormatDone loads a
    // highlighter and RestoreMemoProp clears it again.
    LoadLook(QStringLiteral("COLOR_DEFAULT"), false);

    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setFrameShape(QFrame::StyledPanel);
    StatusLine->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(Editor, 1);
    layout->addWidget(StatusLine);

    Keys = MakeKeys();
    // The connection is direct because the slot fills AHandled while the editor waits for it,
    // which a queued call could not do.
    connect(Editor, &platform::TCodeEditor::KeyDown, this, &TViewCellForm::EditorKeyDown,
            Qt::DirectConnection);
    // AWanted is true for each key the table from MakeKeys handles; the connection is direct for
    // the same reason as KeyDown.
    connect(Editor, &platform::TCodeEditor::KeyWanted, this,
            [this](QKeyEvent *AEvent, bool &AWanted) { AWanted = Keys.Handles(AEvent); },
            Qt::DirectConnection);

    // The window is 718 pixels wide. Its height is 420 pixels for the editor plus the toolbar's
    // and status line's own heights.
    resize(718, 420 + ToolBar->sizeHint().height() + StatusLine->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Puts the window into the plain view of FField, which is still empty, with word wrap on and
    // the original-view command disabled.
    RestoreMemoProp();
}

TViewCellForm::~TViewCellForm()
{
    // Raises the stop flag of a running formatting; its worker holds its own reference to the
    // flag.
    StopFormat();
}

void TViewCellForm::CreateActions()
{
    // Each action is owned by the form and calls its slot when triggered; the toolbar buttons and
    // the key table share the same actions.
    auto make = [this](QAction *&AAction, const char *AName, const QString &ACaption,
                       const QString &AHint, const QIcon &AIcon, void (TViewCellForm::*ASlot)()) {
        AAction = new QAction(AIcon, ACaption, this);
        AAction->setObjectName(QString::fromLatin1(AName));
        AAction->setToolTip(AHint);
        connect(AAction, &QAction::triggered, this, ASlot);
    };
    QStyle *style = this->style();
    make(tbCopy, "tbCopy", QStringLiteral("Скопировать"), QStringLiteral("Выделить и скопировать всё"),
         style->standardIcon(QStyle::SP_FileDialogListView), &TViewCellForm::tbCopyClick);
    make(tbSave, "tbSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить в файл (Ctrl+S)"),
         style->standardIcon(QStyle::SP_DialogSaveButton), &TViewCellForm::tbSaveClick);
    make(tbFind, "tbFind", QStringLiteral("Поиск"), QStringLiteral("Поиск (Ctrl+F)"),
         style->standardIcon(QStyle::SP_FileDialogContentsView), &TViewCellForm::tbFindClick);
    make(tbWordWrap, "tbWordWrap", QStringLiteral("Перенос по словам"),
         QStringLiteral("Перенос по словам (W)"), LetterIcon(QStringLiteral("¶")),
         &TViewCellForm::tbWordWrapClick);
    // Checkable, so tbWordWrapClick reads the wanted state from the action itself.
    tbWordWrap->setCheckable(true);
    make(tbXML, "tbXML", QStringLiteral("Форматировать XML"),
         QStringLiteral("Форматировать XML (Ctrl+1)"), LetterIcon(QStringLiteral("XML")),
         &TViewCellForm::tbXMLClick);
    make(tbJSON, "tbJSON", QStringLiteral("Форматировать JSON"),
         QStringLiteral("Форматировать JSON (Ctrl+2)"), LetterIcon(QStringLiteral("{ }")),
         &TViewCellForm::tbJSONClick);
    make(tbRefresh, "tbRefresh", QStringLiteral("Исходный формат"),
         QStringLiteral("Исходный формат (Ctrl+0)"), style->standardIcon(QStyle::SP_BrowserReload),
         &TViewCellForm::tbRefreshClick);
    make(tbClose, "tbClose", QStringLiteral("Закрыть"), QStringLiteral("Закрыть"),
         style->standardIcon(QStyle::SP_DialogCloseButton), &TViewCellForm::tbCloseClick);
}

platform::TKeyTable TViewCellForm::MakeKeys()
{
    using platform::TKeyTable;
    // Keys go through the actions, so a key and its toolbar button run the same slot.
    const auto trigger = [](QAction *AAction) {
        return TKeyTable::Always([AAction] { AAction->trigger(); });
    };
    return {
        {Qt::Key_Return, Qt::NoModifier, trigger(tbClose)},
        {Qt::Key_Enter, Qt::NoModifier, trigger(tbClose)},
        // Esc first stops a formatting that runs; the next one closes.
        {Qt::Key_Escape, Qt::NoModifier, TKeyTable::Always([this] {
             if (Formatting())
                 StopFormat();
             else
                 tbCloseClick();
         })},
        {Qt::Key_W, Qt::NoModifier, trigger(tbWordWrap)},
        {Qt::Key_S, Qt::ControlModifier, trigger(tbSave)},
        {Qt::Key_1, Qt::ControlModifier, trigger(tbXML)},
        {Qt::Key_2, Qt::ControlModifier, trigger(tbJSON)},
        {Qt::Key_0, Qt::ControlModifier, trigger(tbRefresh)},
        {Qt::Key_F, Qt::ControlModifier, trigger(tbFind)},
    };
}

void TViewCellForm::EditorKeyDown(QKeyEvent *AEvent, bool &AHandled)
{
    // AHandled tells the editor whether the table ran something for this key.
    AHandled = Keys.Run(AEvent);
}

void TViewCellForm::LoadLook(const QString &AKey, bool AHighlighter)
{
    QByteArray document;
    QString error;
    // Succeeds only when a loader is given, the document loads and the editor accepts it, as a
    // highlighter or as colours. On failure the status line gets the error text. That text stays
    // empty when there is no loader, so the line is then cleared.
    const bool loaded = Support.LoadResource && Support.LoadResource(AKey, document, &error) &&
                        (AHighlighter ? Editor->LoadHighlighter(document, &error)
                                      : Editor->LoadColors(document, &error));
    if (!loaded)
        StatusLine->setText(error);
}

void TViewCellForm::Open(const QString &ACaption, const db::TValue &AValue)
{
    setWindowTitle(ACaption);
    // The whole value is kept while this view is open, so Refresh can always return to it.
    FField = CellText(AValue);
    // Also stops a formatting of the previous value, so its result never lands on this one.
    RestoreMemoProp();
    // The window may be hidden after a close or behind another window, so it is shown, raised and
    // given focus.
    show();
    raise();
    activateWindow();
    Editor->SetFocusToText();
}

void TViewCellForm::ShowText(const QByteArray &AText)
{
    // FText keeps the text unbroken; only the editor gets the copy from ShownLines.
    FText = AText;
    bool broken = false;
    Editor->SetTextUtf8(ShownLines(FText, MaxShownLine, broken));
    QStringList notes;
    if (broken)
        notes << QStringLiteral("Строки длиннее %L1 символов показаны по частям; сохраняется и "
                                "копируется текст без этих разрывов.")
                     .arg(MaxShownLine);
    // Example: a 2 MB text is over MaxWrapBytes (1 MiB), so the note gives 1024 KB and the word
    // wrap button is disabled.
    if (FText.size() > MaxWrapBytes)
        notes << QStringLiteral("Текст больше %L1 КБ показан без переноса по словам.")
                     .arg(MaxWrapBytes / 1024);
    // The text is set even when there are no notes, so an empty list clears messages left from
    // earlier, such as the formatting notice.
    StatusLine->setText(notes.join(QLatin1Char(' ')));
    tbWordWrap->setEnabled(FText.size() <= MaxWrapBytes);
}

void TViewCellForm::SetWordWrap(bool AOn)
{
    // Over MaxWrapBytes, wrap stays off whatever was asked, and the button shows the state
    // actually set.
    AOn = AOn && FText.size() <= MaxWrapBytes;
    Editor->SetWordWrap(AOn);
    tbWordWrap->setChecked(AOn);
}

void TViewCellForm::RestoreMemoProp()
{
    // Stopping first means a running formatting's result is dropped, because its completion checks
    // FStop. ShowText then overwrites the stop notice.
    StopFormat();
    Editor->SetCodeFolding(false);
    Editor->ClearHighlighter();
    ShowText(FField);
    SetWordWrap(true);
    // The view is now the original, so there is nothing to restore.
    tbRefresh->setEnabled(false);
}

void TViewCellForm::StartSearch()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Kestrova"),
                                               QStringLiteral("Строка для поиска"),
                                               QLineEdit::Normal, QString(), &ok);
    // Cancel leaves the search as it was; the text goes to the editor in lower case.
    if (ok)
        Editor->SetSearchText(text.toLower());
}

void TViewCellForm::tbCopyClick()
{
    Editor->SelectAll();
    // The view's own text: the control may show long lines broken.
    QApplication::clipboard()->setText(QString::fromUtf8(FText));
}

void TViewCellForm::tbSaveClick()
{
    // The dialog is created on first use and kept, so its folder and options carry over between
    // saves.
    if (!SaveDialog) {
        SaveDialog = platform::NewFileDialog(this, QStringLiteral("SaveDialog"),
                                             QFileDialog::AcceptSave,
                                             QStringLiteral("Все файлы (*)"));
        // The file is replaced without asking.
        SaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    // The last name is offered again, without its folder.
    SaveDialog->selectFile(QFileInfo(FSavedName).fileName());
    // On Cancel, or when no file was chosen, nothing is written and FSavedName is kept.
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    const QString fileName = SaveDialog->selectedFiles().first();
    // The name is remembered before the write, so it is offered again even when the write fails.
    FSavedName = fileName;
    // The worker gets copies of the writer, the name and FText, so changing the view while it runs
    // does not change what is written.
    platform::RunInBackground(
        this,
        [write = Support.WriteFile, fileName, text = FText] {
            QString error;
            if (!write(fileName, QString::fromUtf8(text), &error))
                return error.isEmpty() ? QStringLiteral("Файл не записан.") : error;
            return QString();
        },
        [this, fileName](const QString &AError) {
            if (AError.isEmpty())
                StatusLine->setText(QStringLiteral("Сохранено в %1").arg(QDir::toNativeSeparators(fileName)));
            else
                QMessageBox::critical(this, QStringLiteral("Kestrova"),
                                      QStringLiteral("Не удалось сохранить %1:\n%2")
                                          .arg(QDir::toNativeSeparators(fileName), AError));
            // Emitted after success and failure alike.
            emit WorkDone();
        });
}

void TViewCellForm::tbFindClick()
{
    StartSearch();
}

void TViewCellForm::tbWordWrapClick()
{
    SetWordWrap(tbWordWrap->isChecked());
}

void TViewCellForm::tbXMLClick()
{
    StartFormat(vwXML);
}

void TViewCellForm::tbJSONClick()
{
    StartFormat(vwJSON);
}

void TViewCellForm::tbRefreshClick()
{
    RestoreMemoProp();
}

void TViewCellForm::tbCloseClick()
{
    close();
}

void TViewCellForm::closeEvent(QCloseEvent *AEvent)
{
    StopFormat();
    QWidget::closeEvent(AEvent);
}

void TViewCellForm::StartFormat(TView AView)
{
    // Only one formatting runs at a time; a click while one runs does nothing.
    if (Formatting())
        return;
    // Each run gets a new flag, and the completion compares it with FStop to learn whether it is
    // still the current run.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FStop = stop;
    // The buttons stay disabled until FormatDone or StopFormat enables them again.
    tbXML->setEnabled(false);
    tbJSON->setEnabled(false);
    StatusLine->setText(AView == vwXML ? QStringLiteral("Форматирование XML... (Esc - прервать)")
                                       : QStringLiteral("Форматирование JSON... (Esc - прервать)"));
    platform::RunInBackground(
        this,
        [AView, text = FText, stop] {
            TFormatted result;
            try {
                // Formats a copy of FText: XML goes through a QString, JSON is formatted on the
                // UTF-8 bytes, and both formatters get the stop flag.
                result.Text = AView == vwXML ? FormatXML(QString::fromUtf8(text), stop.get()).toUtf8()
                                             : FormatJSON(text, stop.get());
            } catch (const platform::TStopped &) {
                result.Stopped = true;
            } catch (const std::exception &error) {
                result.Error = platform::ErrorText(error);
            }
            return result;
        },
        [this, AView, stop](const TFormatted &AResult) {
            // A formatting stopped for another value or view has nothing to show.
            if (FStop == stop)
                FormatDone(AView, AResult);
            // Emitted whether or not the result was shown.
            emit WorkDone();
        });
}

void TViewCellForm::StopFormat()
{
    // When nothing runs, nothing changes.
    if (!FStop)
        return;
    *FStop = true;
    // FStop becomes null, so Formatting() turns false at once and the run's completion no longer
    // matches and is dropped.
    FStop.reset();
    tbXML->setEnabled(true);
    tbJSON->setEnabled(true);
    StatusLine->setText(QStringLiteral("Форматирование прервано."));
}

void TViewCellForm::FormatDone(TView AView, const TFormatted &AResult)
{
    // This run is over, so Formatting() turns false and the next StartFormat can begin.
    FStop.reset();
    tbXML->setEnabled(true);
    tbJSON->setEnabled(true);
    // A failed XML formatting shows a message box and changes nothing else.
    if (AView == vwXML && !AResult.Error.isEmpty()) {
        // The text and the view stay as they were.
        StatusLine->clear();
        QMessageBox::critical(this, QStringLiteral("Kestrova"), AResult.Error);
        return;
    }
    // JSON that does not parse is highlighted all the same, as it is.
    if (AResult.Error.isEmpty())
        ShowText(AResult.Text);
    else
        StatusLine->setText(AResult.Error + QStringLiteral(" Текст оставлен как есть."));
    // Refresh is now the way back to the plain text in FField.
    tbRefresh->setEnabled(true);
    // The highlighter is loaded after ShowText, so a loading error replaces the notes in the
    // status line.
    LoadLook(AView == vwXML ? QStringLiteral("XML") : QStringLiteral("JSON"), true);
    // Formatted text is shown without wrap and with folding.
    SetWordWrap(false);
    Editor->SetCodeFolding(true);
}
