/*
 * Shows a dataset opened from one statement on a shared session. The window has a navigator, a
 * read-only reason, a memo pane showing one column of the current record, and a grid edited
 * through TLiveQueryDelegate. Open runs the statement in the background and waits in a nested
 * event loop. Post, delete and refresh go through Start instead, which runs a dataset call in the
 * background, marks the form busy and feeds the reply to FQuery->Finish on the GUI thread. Moves
 * between records pass through LeaveRecord, which commits editors and posts or cancels first.
 * FSyncing keeps grid index updates made by the form from being taken as the user's moves.
 */
#include "results/live_query_form.h"

#include "db/error.h"
#include "platform/background.h"
#include "platform/error.h"
#include "results/cell_text.h"
#include "results/live_edit.h"
#include "results/live_query_delegate.h"
#include "results/live_query_model.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// A statement that has not answered by then gets a window to stop it.
constexpr int OpenGraceMs = 400;
// Serves as a pixel cap in QueryAfterOpen and also as the upper bound of DisplayChars's character
// count.
constexpr int MaxColumnWidth = 300;
// The memo's starting height in the splitter; MemoMinimum keeps it from shrinking below a few
// lines.
constexpr int MemoHeight = 114;
constexpr int MemoMinimum = 42;

// The size is set in pixels, not points.
QFont Font(const char *AFamily, bool ABold)
{
    QFont font{QString::fromLatin1(AFamily)};
    font.setPixelSize(11);
    font.setBold(ABold);
    return font;
}

// Characters a column of this type usually needs on the screen.
int DisplayChars(const db::TField &AField)
{
    // A numeric column gets its precision plus two, but at least 8: precision 4 gives 8, precision
    // 10 gives 12. Other columns get their defined size clamped to 4–300.
    switch (AField.Type) {
    case db::adBoolean:
        return 5;
    case db::adDBDate:
        return 10;
    case db::adDBTime:
        return 12;
    case db::adDate:
    case db::adDBTimeStamp:
        return 19;
    case db::adGUID:
        return 36;
    default:
        if (db::IsNumericType(AField.Type))
            return std::max(AField.Precision + 2, 8);
        return int(std::clamp<int64_t>(AField.DefinedSize, 4, MaxColumnWidth));
    }
}

} // namespace

TLiveQueryForm::TLiveQueryForm(QWidget *AOwner, std::shared_ptr<db::TSession> ASession)
    : QDialog(AOwner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      FSession(std::move(ASession)), FQuery(std::make_unique<db::TDataset>(FSession))
{
    setObjectName(QStringLiteral("LiveQueryForm"));
    setFont(Font("Tahoma", false));
    resize(1144, 660);
    DataSource = new TLiveQueryModel(*FQuery, this);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(31);
    CreateNavigator();
    lbRecNo = new QLabel(QStringLiteral("RecNo"), Panel1);
    lbRecNo->setObjectName(QStringLiteral("lbRecNo"));
    lbRecNo->setFixedSize(78, 13);
    ToolBar = new QToolBar(Panel1);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(20, 20));
    // Assigns the member through the reference and returns it, so a call can be chained into
    // setCheckable or connect.
    const auto tool = [this](QToolButton *&AButton, const char *AName, const QString &ACaption,
                             const QString &AHint, QStyle::StandardPixmap AIcon) {
        AButton = new QToolButton(ToolBar);
        AButton->setObjectName(QLatin1String(AName));
        AButton->setText(ACaption);
        AButton->setToolTip(AHint);
        AButton->setIcon(style()->standardIcon(AIcon));
        AButton->setFixedSize(31, 30);
        ToolBar->addWidget(AButton);
        return AButton;
    };
    // tbMemo's checked state is what ShowMemo reads to show or hide the memo.
    tool(tbMemo, "tbMemo", QStringLiteral("MEMO"), QStringLiteral("MEMO (Ctrl+P)"),
         QStyle::SP_FileDialogDetailedView)
        ->setCheckable(true);
    connect(tbMemo, &QToolButton::clicked, this, &TLiveQueryForm::tbMemoClick);
    connect(tool(tbStop, "tbStop", QStringLiteral("Прервать"), QStringLiteral("Прервать (Esc)"),
                 QStyle::SP_BrowserStop),
            &QToolButton::clicked, this, &TLiveQueryForm::tbStopClick);
    connect(tool(tbClose, "tbClose", QStringLiteral("Закрыть"),
                 QStringLiteral("Закрыть (Shift+Esc)"), QStyle::SP_DialogCloseButton),
            &QToolButton::clicked, this, &TLiveQueryForm::tbCloseClick);
    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(DBNavigator1);
    panelLayout->addSpacing(7);
    panelLayout->addWidget(lbRecNo, 0, Qt::AlignBottom);
    panelLayout->addStretch(1);
    panelLayout->addWidget(ToolBar);

    DBMemo = new QPlainTextEdit(this);
    DBMemo->setObjectName(QStringLiteral("DBMemo"));
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setPixelSize(16);
    memoFont.setBold(true);
    DBMemo->setFont(memoFont);
    QPalette memoPalette = DBMemo->palette();
    memoPalette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    memoPalette.setColor(QPalette::Text, Qt::black);
    DBMemo->setPalette(memoPalette);
    DBMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo->setMinimumHeight(MemoMinimum);
    // The filter lets eventFilter commit the memo's text when it loses focus.
    DBMemo->installEventFilter(this);
    CreateGrid();

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(3);
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(DBMemo);
    Splitter->addWidget(DBGrid);
    Splitter->setStretchFactor(1, 1);
    // The grid takes the height the memo does not use. The memo stays hidden until tbMemo is
    // checked.
    Splitter->setSizes({MemoHeight, height()});
    DBMemo->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(Splitter, 1);

    Keys = MakeKeys();
    // Shown once the editor that rejected the text has closed.
    connect(FDelegate, &TLiveQueryDelegate::Rejected, this, &TLiveQueryForm::ShowError,
            Qt::QueuedConnection);
    // Only a browsed dataset is switched into Edit; in Edit or Insert the editor just opens.
    // RowChanged repaints the row with the new state's colour.
    connect(FDelegate, &TLiveQueryDelegate::Editing, this, [this] {
        if (FQuery->State() != db::TDatasetState::Browse)
            return;
        FQuery->Edit();
        DataSource->RowChanged(FQuery->Current());
        QueryAfterScroll();
    });
    // Not reloaded while the memo has focus, so a cell change does not overwrite text being typed
    // there.
    connect(DataSource, &QAbstractItemModel::dataChanged, this, [this] {
        if (!DBMemo->hasFocus())
            LoadMemo();
    });
    UpdateButtons();
}

// Cancelling and then waiting keeps the background call from outliving the form and its dataset.
TLiveQueryForm::~TLiveQueryForm()
{
    // Nothing of this window's may still work on the editor's session once it is gone.
    if (FJob.isRunning()) {
        FToken.Cancel();
        FJob.waitForFinished();
    }
}

void TLiveQueryForm::CreateNavigator()
{
    DBNavigator1 = new QWidget(Panel1);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setFixedSize(352, 31);
    auto *layout = new QHBoxLayout(DBNavigator1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto button = [&](QToolButton *&AButton, const char *AName, const QString &AHint,
                            const QIcon &AIcon, const QString &AGlyph, auto ASlot) {
        AButton = new QToolButton(DBNavigator1);
        AButton->setObjectName(QLatin1String(AName));
        AButton->setToolTip(AHint);
        AButton->setIcon(AIcon);
        AButton->setText(AGlyph);
        // A button without an icon shows its glyph as text.
        AButton->setToolButtonStyle(AIcon.isNull() ? Qt::ToolButtonTextOnly
                                                   : Qt::ToolButtonIconOnly);
        AButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(AButton);
        connect(AButton, &QToolButton::clicked, this, ASlot);
    };
    const auto icon = [this](QStyle::StandardPixmap APixmap) {
        return style()->standardIcon(APixmap);
    };
    button(nbFirst, "nbFirst", QStringLiteral("Первая запись"), icon(QStyle::SP_MediaSkipBackward),
           QString(), [this] { MoveTo(0); });
    // Prior and next pass Current() ± 1 unchecked; MoveTo clamps the target into the record range.
    button(nbPrior, "nbPrior", QStringLiteral("Предыдущая запись"),
           icon(QStyle::SP_MediaSeekBackward), QString(),
           [this] { MoveTo(FQuery->Current() - 1); });
    button(nbNext, "nbNext", QStringLiteral("Следующая запись"), icon(QStyle::SP_MediaSeekForward),
           QString(), [this] { MoveTo(FQuery->Current() + 1); });
    button(nbLast, "nbLast", QStringLiteral("Последняя запись"), icon(QStyle::SP_MediaSkipForward),
           QString(), [this] { MoveTo(FQuery->RecordCount() - 1); });
    button(nbInsert, "nbInsert", QStringLiteral("Вставить запись"), QIcon(), QStringLiteral("+"),
           [this] { InsertRecord(false); });
    button(nbDelete, "nbDelete", QStringLiteral("Удалить запись"), QIcon(),
           QStringLiteral("\u2212"), [this] { DeleteRecord(); });
    button(nbEdit, "nbEdit", QStringLiteral("Изменить запись (Ctrl+0 в ячейке — NULL)"), QIcon(),
           QStringLiteral("\u25B2"), [this] { EditRecord(); });
    button(nbPost, "nbPost", QStringLiteral("Сохранить изменения"), QIcon(),
           QStringLiteral("\u2714"), [this] { PostRecord(); });
    button(nbCancel, "nbCancel", QStringLiteral("Отменить изменения"), QIcon(),
           QStringLiteral("\u2716"), [this] { CancelRecord(); });
    // Refreshing goes through LeaveRecord, so a pending change is posted, or an untouched one
    // cancelled, before the data is reloaded.
    button(nbRefresh, "nbRefresh", QStringLiteral("Обновить данные"), icon(QStyle::SP_BrowserReload),
           QString(), [this] { LeaveRecord([this] { Start(FQuery->RefreshCall()); }); });
}

void TLiveQueryForm::CreateGrid()
{
    DBGrid = new QTableView(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setModel(DataSource);
    FDelegate = new TLiveQueryDelegate(*DataSource, *DBGrid);
    DBGrid->setItemDelegate(FDelegate);
    DBGrid->setFont(Font("MS Sans Serif", true));
    DBGrid->horizontalHeader()->setFont(Font("Tahoma", true));
    QPalette palette = DBGrid->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(128, 0, 0)); // maroon
    DBGrid->setPalette(palette);
    DBGrid->setShowGrid(false); // every cell draws its own frame
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key starts editing, and createEditor then emits Editing, so typing into a browsed record
    // puts it into Edit.
    DBGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    DBGrid->verticalHeader()->hide();
    // Rows are the cell font's height plus 6 pixels.
    DBGrid->verticalHeader()->setDefaultSectionSize(DBGrid->fontMetrics().height() + 6);
    DBGrid->setContextMenuPolicy(Qt::CustomContextMenu);

    MenuGrid = new QMenu(DBGrid);
    MenuGrid->setObjectName(QStringLiteral("MenuGrid"));
    mnCopyRec = MenuGrid->addAction(QStringLiteral("Копировать запись"));
    mnCopyRec->setObjectName(QStringLiteral("mnCopyRec"));
    mnCopyRec->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    mnSetNull = MenuGrid->addAction(QStringLiteral("Записать NULL"));
    mnSetNull->setObjectName(QStringLiteral("mnSetNull"));
    mnSetNull->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    for (QAction *action : {mnCopyRec, mnSetNull}) {
        // Also with a cell editor open, which is the grid's child.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        DBGrid->addAction(action);
    }
    connect(mnCopyRec, &QAction::triggered, this, &TLiveQueryForm::mnCopyRecClick);
    connect(mnSetNull, &QAction::triggered, this, &TLiveQueryForm::mnSetNullClick);
    // The menu's items are enabled for the current cell before it opens.
    connect(DBGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        MenuGridPopup();
        MenuGrid->exec(DBGrid->viewport()->mapToGlobal(APos));
    });
    connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &ACurrent) { GridRowChanged(ACurrent.row()); });
    connect(DBGrid->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex &ACurrent) { DBGridColEnter(ACurrent.column()); });
}

platform::TKeyTable TLiveQueryForm::MakeKeys()
{
    using platform::TKeyTable;
    return {
        {Qt::Key_Escape, Qt::ShiftModifier, TKeyTable::Always([this] { close(); })},
        {Qt::Key_P, Qt::ControlModifier, TKeyTable::Always([this] {
             // toggle() does not emit clicked, so ShowMemo is called here directly.
             tbMemo->toggle();
             ShowMemo();
         })},
        // Stops the server's work; otherwise drops the record's change, unless a cell
        // editor is open, which then reverts its own cell.
        {Qt::Key_Escape, Qt::NoModifier,
         [this] {
             if (FBusy) {
                 tbStopClick();
                 return true;
             }
             // An open cell editor gets Escape and reverts its own cell; the record's other
             // changes stay.
             if (CellEditor())
                 return false;
             if (FQuery->State() == db::TDatasetState::Browse)
                 return false;
             CancelRecord();
             return true;
         }},
    };
}

// The statement runs in the background while a local event loop waits. For the first OpenGraceMs
// user input is excluded. After that a progress dialog with a stop button appears and the loop
// runs until the reply arrives. The reply callback captures locals by reference, so the loop must
// not be left before done is set.
bool TLiveQueryForm::Open(const QString &AStatement)
{
    QEventLoop loop;
    bool done = false, stopped = false;
    db::TDatasetReply reply;
    // A fresh token for each run, so a cancel from an earlier call does not stop this one.
    FToken = db::TCancelToken();
    {
        platform::TWaitCursor wait;
        FJob = platform::RunInBackground(
            this, [call = FQuery->OpenCall(AStatement), token = FToken] { return call(token); },
            [&](const db::TDatasetReply &AReply) {
                reply = AReply;
                done = true;
                loop.quit();
            });
        // Input waits meanwhile: the owner must not start a batch on the same session.
        QTimer::singleShot(OpenGraceMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!done) {
            QProgressDialog progress(QStringLiteral("Выполняется запрос..."),
                                     QStringLiteral("Прервать"), 0, 0, parentWidget());
            progress.setObjectName(QStringLiteral("LiveQueryProgress"));
            progress.setWindowTitle(windowTitle());
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(0);
            // The 0..0 range gives a busy indicator, and no auto reset or close keeps the dialog
            // up until the reply ends the scope.
            progress.setAutoReset(false);
            progress.setAutoClose(false);
            connect(&progress, &QProgressDialog::canceled, this, [&] {
                stopped = true;
                FToken.Cancel();
            });
            progress.show();
            // Runs again until the reply callback has both set done and quit the loop.
            while (!done)
                loop.exec();
        }
    }
    // Finish throws the statement's error. Open then returns false and loads nothing into the
    // grid.
    try {
        FQuery->Finish(reply);
    } catch (const db::TError &error) {
        // A statement the user stopped needs no message.
        if (!stopped) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"),
                            QStringLiteral("Ошибка выполнения запроса: \r\n") + error.Message(),
                            QMessageBox::Ok, parentWidget());
            box.setObjectName(QStringLiteral("LiveQueryError"));
            box.exec();
        }
        return false;
    }
    DataSource->Reload();
    QueryAfterOpen();
    return true;
}

// Each column is as wide as its usual character count in digits or its title, whichever is wider,
// plus 12, at most MaxColumnWidth. A date column (10 characters) with a 7-pixel digit and a
// 50-pixel title gets max(70, 50) + 12 = 82.
void TLiveQueryForm::QueryAfterOpen()
{
    const QFontMetrics cells(DBGrid->font());
    const QFontMetrics titles(DBGrid->horizontalHeader()->font());
    for (int column = 0; column < FQuery->FieldCount(); ++column) {
        const db::TField &field = FQuery->Field(column);
        // Digits are the widest common characters of the bold cell font.
        const int width = std::max(DisplayChars(field) * cells.horizontalAdvance(u'0'),
                                   titles.horizontalAdvance(field.Name)) +
                          12;
        DBGrid->setColumnWidth(column, std::min(width, MaxColumnWidth));
    }
    SyncGrid();
    ShowRecNo();
    UpdateButtons();
}

void TLiveQueryForm::QueryAfterScroll()
{
    ShowRecNo();
    UpdateButtons();
    LoadMemo();
}

void TLiveQueryForm::ShowRecNo()
{
    if (FQuery->State() == db::TDatasetState::Insert)
        lbRecNo->setText(QStringLiteral("Новая запись"));
    else if (FQuery->RecordCount() > 0)
        lbRecNo->setText(QStringLiteral("%1 из %2").arg(FQuery->RecNo()).arg(FQuery->RecordCount()));
    else
        lbRecNo->setText(QStringLiteral("Нет записей"));
    // The tooltip is empty for a writable dataset, because ReadOnlyText returns nothing then.
    lbRecNo->setToolTip(ReadOnlyText());
}

QString TLiveQueryForm::ReadOnlyText() const
{
    // The detail list is joined for whichever reason names it.
    const QString detail = FQuery->ReadOnlyDetail().join(QStringLiteral(", "));
    switch (FQuery->ReadOnlyReason()) {
    case db::TReadOnlyReason::None:
        return {};
    case db::TReadOnlyReason::NoTable:
        return QStringLiteral("Только чтение: ни один столбец не взят прямо из таблицы.");
    case db::TReadOnlyReason::SeveralTables:
        return QStringLiteral("Только чтение: столбцы взяты из нескольких таблиц (%1).").arg(detail);
    case db::TReadOnlyReason::NoKey:
        return QStringLiteral("Только чтение: у %1 нет первичного ключа или уникального индекса "
                              "из столбцов NOT NULL.")
            .arg(detail);
    case db::TReadOnlyReason::KeyNotInResult:
        return QStringLiteral("Только чтение: в результате нет ключевых столбцов (%1).").arg(detail);
    }
    return {};
}

void TLiveQueryForm::UpdateButtons()
{
    const db::TDatasetState state = FQuery->State();
    // Nothing is enabled while a call runs or before the dataset is open.
    const bool idle = !FBusy && FQuery->Active();
    const bool browsing = idle && state == db::TDatasetState::Browse;
    const bool changing =
        idle && (state == db::TDatasetState::Edit || state == db::TDatasetState::Insert);
    const bool writable = FQuery->CanModify();
    const int current = FQuery->Current(), count = FQuery->RecordCount();
    // With no records Current() is -1 and count - 1 is also -1, so all four move buttons stay
    // disabled.
    nbFirst->setEnabled(idle && current > 0);
    nbPrior->setEnabled(idle && current > 0);
    nbNext->setEnabled(idle && current < count - 1);
    nbLast->setEnabled(idle && current < count - 1);
    nbInsert->setEnabled(idle && writable);
    nbDelete->setEnabled(browsing && writable && current >= 0);
    nbEdit->setEnabled(browsing && writable && current >= 0);
    nbPost->setEnabled(changing);
    nbCancel->setEnabled(changing);
    nbRefresh->setEnabled(idle);
    tbStop->setEnabled(FBusy);
    // The memo is writable only while idle, bound to an existing column, and that column of a
    // modifiable dataset is not read-only.
    DBMemo->setReadOnly(!idle || FMemoColumn < 0 || FMemoColumn >= FQuery->FieldCount() ||
                        !writable || FQuery->ColumnReadOnly(FMemoColumn));
}

void TLiveQueryForm::Start(const db::TDatasetCall &ACall, std::function<void()> AThen)
{
    // FBusy makes UpdateButtons disable navigation and key handlers stop the call instead.
    FBusy = true;
    DataSource->SetBusy(true);
    FWait.emplace();
    FToken = db::TCancelToken();
    UpdateButtons();
    FJob = platform::RunInBackground(
        this, [ACall, token = FToken] { return ACall(token); },
        [this, AThen](const db::TDatasetReply &AReply) {
            FBusy = false;
            DataSource->SetBusy(false);
            FWait.reset();
            QString error;
            try {
                FQuery->Finish(AReply);
            } catch (const db::TError &failure) {
                error = failure.Message();
            }
            // The grid and the buttons show the record as it is before the error does.
            ReloadGrid();
            QueryAfterScroll();
            if (!error.isEmpty())
                ShowError(error);
            else if (AThen)
                AThen();
            // Reset before closing, so a close that runs into another busy period asks again
            // rather than acting on a stale flag.
            if (std::exchange(FCloseWhenDone, false))
                close();
        });
}

void TLiveQueryForm::ShowError(const QString &AMessage)
{
    QMessageBox::critical(this, QStringLiteral("Kestrova"), AMessage);
}

void TLiveQueryForm::tbStopClick()
{
    // Only a running call has a token to cancel.
    if (FBusy)
        FToken.Cancel();
}

QWidget *TLiveQueryForm::CellEditor() const
{
    // A closed editor keeps the focus, hidden, until it is deleted.
    QWidget *focused = QApplication::focusWidget();
    // Only a visible focused widget inside the grid's viewport counts as an open cell editor.
    return focused && focused->isVisible() && DBGrid->viewport()->isAncestorOf(focused) ? focused
                                                                                          : nullptr;
}

// Hands over an open cell editor's value and then the memo's text, in that order.
void TLiveQueryForm::CommitEditors()
{
    // Taking the focus from a cell editor makes it hand over its value.
    if (CellEditor())
        DBGrid->setFocus();
    if (!DBMemo->isVisible() || !DBMemo->document()->isModified() || FMemoColumn < 0 ||
        FQuery->Current() < 0 || FQuery->ColumnReadOnly(FMemoColumn))
        return;
    // Cleared before parsing, so rejected text is reported once; it stays in the memo until the
    // next LoadMemo.
    DBMemo->document()->setModified(false);
    const db::TValue value = FQuery->Value(FQuery->Current(), FMemoColumn);
    // The memo's text is parsed with the same kind the cell's editor would use.
    const TEditKind kind = EditKindOf(FQuery->Field(FMemoColumn), value);
    QByteArray bytes;
    const std::optional<db::TValue> typed = ParseEditText(DBMemo->toPlainText(), kind, bytes);
    if (!typed) {
        ShowError(QStringLiteral("«%1» не подходит для столбца «%2».")
                      .arg(DBMemo->toPlainText(), FQuery->Field(FMemoColumn).Name));
        return;
    }
    DataSource->SetCell(DataSource->index(FQuery->Current(), FMemoColumn), *typed);
    UpdateButtons();
    ShowRecNo();
}

// A modified record is posted, and AThen runs only once the post has succeeded. An unmodified Edit
// or Insert is cancelled, which drops an empty new record. In Browse AThen runs at once.
void TLiveQueryForm::LeaveRecord(std::function<void()> AThen)
{
    CommitEditors();
    switch (FQuery->State()) {
    case db::TDatasetState::Edit:
    case db::TDatasetState::Insert:
        if (FQuery->Modified()) {
            PostRecord(std::move(AThen));
            return;
        }
        CancelRecord();
        break;
    default:
        break;
    }
    AThen();
}

void TLiveQueryForm::MoveTo(int ARow)
{
    const int old = FQuery->Current();
    const bool dropsRow = FQuery->State() == db::TDatasetState::Insert && !FQuery->Modified();
    // A new record left empty goes, and the rows after it move up.
    const int target = dropsRow && ARow > old ? ARow - 1 : ARow;
    LeaveRecord([this, target] {
        // LeaveRecord can leave no records, for example after cancelling the only, new, record.
        if (FQuery->RecordCount() == 0)
            return;
        // Clamped because Current() ± 1 and counts from before the leave can lie outside the
        // range.
        FQuery->MoveTo(std::clamp(target, 0, FQuery->RecordCount() - 1));
        SyncGrid();
        QueryAfterScroll();
    });
}

// Rows the form sets itself while syncing are ignored.
void TLiveQueryForm::GridRowChanged(int ARow)
{
    if (FSyncing || ARow < 0 || ARow == FQuery->Current())
        return;
    // The grid stays on the record until the dataset has left it.
    SyncGrid();
    // While busy the click is dropped, and the grid has already been put back on the dataset's
    // record.
    if (!FBusy)
        MoveTo(ARow);
}

void TLiveQueryForm::DBGridColEnter(int AColumn)
{
    if (FSyncing || !DBMemo->isVisible())
        return;
    // Commits first so text typed in the memo goes to the column it was loaded from.
    CommitEditors();
    FMemoColumn = AColumn;
    LoadMemo();
    UpdateButtons();
}

void TLiveQueryForm::InsertRecord(bool ADuplicate)
{
    LeaveRecord([this, ADuplicate] {
        // Copy record calls this with ADuplicate true; the navigator's insert calls it with false.
        if (ADuplicate)
            FQuery->Duplicate();
        else
            FQuery->Insert();
        ReloadGrid();
        QueryAfterScroll();
        DBGrid->setFocus();
    });
}

void TLiveQueryForm::DeleteRecord()
{
    // Deleting needs a yes, and then runs as a background call like a post.
    if (QMessageBox::question(this, QStringLiteral("Kestrova"), QStringLiteral("Удалить запись?")) !=
        QMessageBox::Yes)
        return;
    Start(FQuery->DeleteCall());
}

void TLiveQueryForm::PostRecord(std::function<void()> AThen)
{
    // Committing first makes the last typed cell and the memo part of the post.
    CommitEditors();
    const db::TDatasetState state = FQuery->State();
    // In Browse nothing is posted and AThen is never called.
    if (state != db::TDatasetState::Edit && state != db::TDatasetState::Insert)
        return;
    Start(FQuery->PostCall(), std::move(AThen));
}

void TLiveQueryForm::CancelRecord()
{
    FQuery->Cancel();
    // A full reload, because cancelling an insert removes a row.
    ReloadGrid();
    QueryAfterScroll();
}

void TLiveQueryForm::EditRecord()
{
    if (FQuery->Current() < 0)
        return;
    FQuery->Edit();
    DataSource->RowChanged(FQuery->Current());
    QueryAfterScroll();
    DBGrid->setFocus();
    // Opens an editor at once; createEditor's Editing then finds the dataset already in Edit.
    DBGrid->edit(DBGrid->currentIndex());
}

void TLiveQueryForm::mnCopyRecClick()
{
    // The same condition MenuGridPopup uses, so the shortcut obeys it too.
    if (FQuery->RecNo() > 0 && FQuery->CanModify() && !FBusy)
        InsertRecord(true);
}

void TLiveQueryForm::mnSetNullClick()
{
    const QModelIndex index = DBGrid->currentIndex();
    // Non-editable cells ignore the shortcut as well as the disabled menu item.
    if (!(DataSource->flags(index) & Qt::ItemIsEditable))
        return;
    // An open editor goes without handing over what it holds: NULL replaces it.
    if (QWidget *editor = CellEditor())
        emit FDelegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The editor is closed without commitData, so its text is dropped and NULL is written.
    DataSource->SetCell(index, db::TValue::Null());
    QueryAfterScroll();
}

void TLiveQueryForm::MenuGridPopup()
{
    mnCopyRec->setEnabled(FQuery->RecNo() > 0 && FQuery->CanModify() && !FBusy);
    mnSetNull->setEnabled(DataSource->flags(DBGrid->currentIndex()) & Qt::ItemIsEditable);
}

void TLiveQueryForm::tbMemoClick()
{
    ShowMemo();
}

void TLiveQueryForm::ShowMemo()
{
    if (tbMemo->isChecked()) {
        DBMemo->show();
        // The memo follows the grid's current column; unchecking commits and unbinds it with -1.
        FMemoColumn = DBGrid->currentIndex().column();
    } else {
        CommitEditors();
        DBMemo->hide();
        FMemoColumn = -1;
    }
    LoadMemo();
    UpdateButtons();
}

void TLiveQueryForm::LoadMemo()
{
    const bool bound = DBMemo->isVisible() && FMemoColumn >= 0 &&
                       FMemoColumn < FQuery->FieldCount() && FQuery->Current() >= 0;
    DBMemo->setPlainText(bound ? FullText(FQuery->Value(FQuery->Current(), FMemoColumn))
                               : QString());
    // Loading is not a user change, so CommitEditors skips it.
    DBMemo->document()->setModified(false);
}

void TLiveQueryForm::tbCloseClick()
{
    close();
}

// The model reset loses column widths and the current cell. The widths are restored when the
// column count is unchanged, else recomputed. SyncGrid gets the column saved first.
void TLiveQueryForm::ReloadGrid()
{
    // A reset model forgets the current cell; the user stays in the column they were in.
    const int column = DBGrid->currentIndex().column();
    QList<int> widths;
    for (int column = 0; column < DataSource->columnCount(); ++column)
        widths << DBGrid->columnWidth(column);
    DataSource->Reload();
    if (widths.size() == DataSource->columnCount())
        for (int column = 0; column < widths.size(); ++column)
            DBGrid->setColumnWidth(column, widths[column]);
    else
        QueryAfterOpen();
    SyncGrid(column);
}

void TLiveQueryForm::SyncGrid(int AColumn)
{
    const int row = FQuery->Current();
    // -1 means the grid's current column; no current index yields 0.
    const int column = std::max(AColumn >= 0 ? AColumn : DBGrid->currentIndex().column(), 0);
    // setCurrentIndex emits currentRowChanged and currentColumnChanged, and FSyncing keeps
    // GridRowChanged and DBGridColEnter from acting on them.
    FSyncing = true;
    if (row >= 0 && column < DataSource->columnCount())
        DBGrid->setCurrentIndex(DataSource->index(row, column));
    FSyncing = false;
    // Repaints so the current record's colour moves with it.
    DBGrid->viewport()->update();
}

void TLiveQueryForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // The form sees the keys of its controls first.
    qApp->installEventFilter(this);
    // The window is centred on its screen on the first show only.
    if (!std::exchange(FPlaced, true))
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
}

void TLiveQueryForm::hideEvent(QHideEvent *AEvent)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(AEvent);
}

bool TLiveQueryForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(AWatched);
        // The application-wide filter sees every object, so only keys for widgets in this window
        // are checked. A key the table handles is consumed.
        if (widget && widget->window() == this && Keys.Run(static_cast<QKeyEvent *>(AEvent)))
            return true;
    } else if (AWatched == DBMemo && AEvent->type() == QEvent::FocusOut) {
        CommitEditors();
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TLiveQueryForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape stops or cancels (see the key table); it never closes the window.
    if (AEvent->key() == Qt::Key_Escape)
        return;
    // QDialog would reject the dialog on Escape.
    QDialog::keyPressEvent(AEvent);
}

void TLiveQueryForm::closeEvent(QCloseEvent *AEvent)
{
    // The close is deferred: the call is cancelled and Start closes the form when the reply
    // arrives.
    if (FBusy) {
        // Closed as soon as the server's work has stopped.
        FCloseWhenDone = true;
        FToken.Cancel();
        AEvent->ignore();
        return;
    }
    CommitEditors();
    if (FQuery->Modified()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Kestrova"), QStringLiteral("Запись изменена. Сохранить изменения?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // The form closes only after the post succeeds; a failed post leaves it open.
            PostRecord([this] { close(); });
            AEvent->ignore();
            return;
        }
        if (answer == QMessageBox::Cancel) {
            AEvent->ignore();
            return;
        }
    }
    // The dataset is closed and the model reloaded before the window goes.
    FQuery->Close();
    DataSource->Reload();
    AEvent->accept();
}
