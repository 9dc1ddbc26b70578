/*
 * Shows the results of a database run under the editor as a vertical stack of grids and message
 * boxes, in the order the run produces them, inside a scroll area. RunQuery clears the old results
 * and starts a TProcess on the session the panel keeps per connection. The process then calls back
 * through the sink methods: SetProgress, PrintMsg, AddResult, ResultDone and RunFinished.
 * FCompList is the shared list of those controls, and layout, status, hint, removal and export all
 * read it. Two single-shot timers pace the progress text and the intake of rows for grids still
 * filling.
 */
#include "results/result_panel.h"

#include "connections/settings.h"
#include "platform/key_table.h"
#include "results/excel_export_job.h"
#include "results/result_grid.h"
#include "results/result_host.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/view_cell_form.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace
{
// With more than one control shown, each grid is sized for at most this many rows.
constexpr int MaxGridRowsShared = 16;
// A message box grows to this many lines; beyond that it gets its own scroll bar.
constexpr int MaxMemoLines = 16;
} // namespace

TResultPanel::TResultPanel(TResultHost &AHost, QWidget *AParent)
    : QWidget(AParent), FHost(AHost),
      MemoKeys({
          {Qt::Key_A, Qt::ControlModifier,
           TMemoKeys::Always([](QPlainTextEdit *AMemo) { AMemo->selectAll(); })},
          {Qt::Key_Escape, Qt::ShiftModifier,
           TMemoKeys::Always([this](QPlainTextEdit *) { actCloseResExecute(); })},
          {Qt::Key_E, Qt::ControlModifier,
           TMemoKeys::Always([this](QPlainTextEdit *) { emit RunRequested(); })},
          {Qt::Key_E, Qt::ControlModifier | Qt::AltModifier,
           TMemoKeys::Always([this](QPlainTextEdit *) { emit LiveQueryRequested(); })},
      })
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FScroll = new QScrollArea(this);
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    // Controls always fit the panel's width; grids scroll sideways by themselves.
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FBox = new QWidget;
    FBox->setAutoFillBackground(true);
    QPalette palette = FBox->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FBox->setPalette(palette);
    FLayout = new QVBoxLayout(FBox);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    FScroll->setWidget(FBox);
    outer->addWidget(FScroll);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setSingleShot(true);
    // When the timer ends, the status is shown only if a newer progress text arrived while it ran;
    // std::exchange also clears that flag.
    connect(FProgressTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(FProgressPending, false))
            emit StatusChanged();
    });
    FGrowTimer = new QTimer(this);
    FGrowTimer->setSingleShot(true);
    connect(FGrowTimer, &QTimer::timeout, this, &TResultPanel::TakeInRows);
    // The panel stays hidden until a run has something to show.
    hide();
}

TResultPanel::~TResultPanel()
{
    // A run still going ends by itself; its hand-offs to this panel are dropped.
    if (FProcess)
        FProcess->Stop();
    // The export reads the grids' rows: it ends before they go.
    delete FExport.data();
    DestroyHint();
}

const TSettings &TResultPanel::Settings() const
{
    return FHost.Settings();
}

std::shared_ptr<db::TSession> TResultPanel::Session()
{
    db::TConnection *connection = FHost.Connection();
    if (!connection)
        return nullptr;
    // The window keeps one session per connection object, so that its temporary tables
    // and settings last between its batches.
    if (!FSession || FSessionOwner != connection) {
        // The owner is compared by address only and never dereferenced. A different connection
        // object gets a fresh session; the same one keeps the old session.
        FSession = connection->NewSession();
        FSessionOwner = connection;
    }
    return FSession;
}

QWidget *TResultPanel::TextCursorSurface() const
{
    QWidget *text = FHost.TextSurface();
    // The text is drawn in a scroll area's viewport, which has a cursor of its own.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(text))
        return area->viewport();
    return text;
}

void TResultPanel::SetShown(bool AShown)
{
    if (FShown == AShown)
        return;
    FShown = AShown;
    emit ShownChanged();
}

void TResultPanel::RunQuery(const QString &AText)
{
    // A second run is ignored while one is still going.
    if (FProcess)
        return;
    // Clears the previous run's results before any new ones arrive.
    ShowPanel(false);
    FHost.FocusText();
    if (QWidget *text = TextCursorSurface())
        text->setCursor(Qt::BusyCursor);
    const std::shared_ptr<db::TSession> session = Session();
    if (!session) {
        // Without a session, the error goes into a message box and RunFinished shows it at once,
        // as if a run had ended.
        PrintMsg(QStringLiteral("Нет соединения с базой данных."), true);
        RunFinished();
        return;
    }
    FProcess = new TProcess(session, AText, this, this);
    // Emitted before start, so listeners already see a non-null Process().
    emit RunStateChanged();
    FProcess->start();
}

void TResultPanel::Stop()
{
    if (FProcess)
        FProcess->Stop();
}

void TResultPanel::RunFinished()
{
    ShowPanel(true);
    if (QWidget *text = TextCursorSurface())
        text->setCursor(Qt::IBeamCursor);
    // Cleared before the final status and RunStateChanged, so listeners see that no run is going.
    FProcess = nullptr;
    SetProgress(QString());
    emit RunStateChanged();
}

void TResultPanel::SetProgress(const QString &AText)
{
    FProgress = AText;
    // A fast fetch counts its rows hundreds of times a second, and each status shown is
    // measured and painted: the latest count is shown at most every ProgressMs. The end
    // of a run (an empty text) shows at once.
    if (!AText.isEmpty() && FProgressTimer->isActive()) {
        FProgressPending = true;
        return;
    }
    FProgressPending = false;
    FProgressTimer->start(ProgressMs);
    emit StatusChanged();
}

void TResultPanel::SetGridStatus(const QString &AText)
{
    if (FGridStatus == AText)
        return;
    FGridStatus = AText;
    emit StatusChanged();
}

QList<TResultGrid *> TResultPanel::Grids() const
{
    QList<TResultGrid *> grids;
    for (QWidget *control : FCompList)
        if (auto *grid = qobject_cast<TResultGrid *>(control))
            grids.append(grid);
    return grids;
}

void TResultPanel::PrintMsg(const QString &AMsg, bool AFlError)
{
    // Blank messages add no box.
    if (AMsg.trimmed().isEmpty())
        return;
    // Consecutive non-error messages share one box. Each error, and the first message after a grid
    // (AddResult clears FMemo), opens a new box, so the production order holds.
    if (AFlError || !FMemo) {
        auto *memo = new QPlainTextEdit(FBox);
        // It stays hidden until Relayout adds it to the layout and shows it.
        memo->hide();
        memo->setReadOnly(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        font.setBold(true);
        memo->setFont(font);
        QPalette palette = memo->palette();
        palette.setColor(QPalette::Text, AFlError ? QColor(255, 0, 0) : QColor(0, 128, 0));
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
        memo->setPalette(palette);
        // The box and its viewport are filtered for the memo keys and for Ctrl+Alt+click removal.
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
        FCompList.push_back(memo);
        FMemo = memo;
    }
    FMemo->appendPlainText(AMsg);
}

void TResultPanel::AddResult(std::shared_ptr<TResultList> AList)
{
    FMemo = nullptr;
    // Read before the list is moved into the grid.
    const bool filling = !AList->Complete();
    auto *grid = new TResultGrid(this, std::move(AList), FBox);
    grid->hide();
    grid->viewport()->installEventFilter(this);
    FCompList.push_back(grid);
    grid->SizeColumns();
    grid->FocusCell(0, 0);
    // A list already complete waits for RunFinished to be laid out. A filling one shows the panel
    // now, while the run goes on.
    if (filling) {
        // A long fetch: its first screen now, and more rows as they come.
        if (!FGrowTimer->isActive())
            FGrowTimer->start(GrowMs);
        LayOut();
    }
}

void TResultPanel::ResultDone()
{
    TakeInRows();
}

// The grids that are filling take in the rows arrived so far a few times a second, and
// each as soon as its list is complete.
void TResultPanel::TakeInRows()
{
    // Stopped so that a call from ResultDone leaves no timer pending; it restarts only while some
    // grid still lacks rows.
    FGrowTimer->stop();
    bool filling = false;
    for (TResultGrid *grid : Grids()) {
        if (grid->Model()->Complete())
            continue;
        grid->TakeInRows();
        if (grid->hasFocus())
            VTShowStatus(grid); // its count of rows
        // Columns are sized again once the grid holds all its rows.
        if (grid->Model()->Complete())
            grid->SizeColumns();
        else
            filling = true;
    }
    if (filling)
        FGrowTimer->start(GrowMs);
}

void TResultPanel::Relayout(bool AFill)
{
    // Only the layout items are deleted here: the widgets stay, and the stretch spacer goes.
    while (FLayout->count() > 0)
        delete FLayout->takeAt(0);
    for (QWidget *control : FCompList) {
        if (AFill) {
            // A control that fills the panel takes its height, even below the
            // control's own minimum: it scrolls by itself, and a panel scroll bar
            // beside it would have nothing to scroll.
            control->setMinimumHeight(1);
            control->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        // A single control gets stretch 1 and fills the panel. Several keep their fixed heights,
        // and the trailing stretch pushes them to the top.
        FLayout->addWidget(control, AFill ? 1 : 0);
        control->show();
    }
    if (!AFill)
        FLayout->addStretch(1);
}

void TResultPanel::ShowPanel(bool AShow)
{
    if (!AShow) {
        FGrowTimer->stop();
        hide();
        SetShown(false);
        DestroyHint();
        if (FExport)
            FExport->Release();
        // A control may be closing itself from its own event handler.
        for (QWidget *control : FCompList) {
            control->hide();
            FLayout->removeWidget(control);
            control->deleteLater();
        }
        FCompList.clear();
        FMemo = nullptr;
        SetGridStatus(QString());
        return;
    }
    SetShown(true);
    LayOut();
    // Focus goes to the first grid, if there is one.
    for (QWidget *control : FCompList)
        if (auto *grid = qobject_cast<TResultGrid *>(control)) {
            grid->setFocus();
            break;
        }
    FScroll->verticalScrollBar()->setValue(0);
}

void TResultPanel::LayOut()
{
    const bool single = FCompList.size() == 1;
    int sum = 0;
    for (QWidget *control : FCompList) {
        int height;
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
            const int lines = memo->document()->blockCount();
            const int lineHeight = memo->fontMetrics().lineSpacing();
            // Example: 3 lines at 14 px spacing with a 1 px frame give min(4, 17) * 14 + 2 = 58
            // px. 20 lines give 17 * 14 + 2 = 240 px and turn the scroll bar on.
            height = std::min(lines + 1, MaxMemoLines + 1) * lineHeight + 2 * memo->frameWidth();
            memo->setVerticalScrollBarPolicy(lines > MaxMemoLines ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
            // The box brings its text cursor into view when it is laid out; appending
            // left it at the end, so it goes to the first line.
            memo->moveCursor(QTextCursor::Start);
        } else {
            auto *grid = static_cast<TResultGrid *>(control);
            const int rows = grid->Model()->rowCount();
            // A single grid is sized for all its rows; among several, for at most 16.
            height = grid->HeightFor(single ? rows : std::min(rows, MaxGridRowsShared));
        }
        // Fixed heights only when stacked; a single control is left free to fill the panel.
        if (!single)
            control->setFixedHeight(height);
        sum += height;
    }
    Relayout(single);
    // Capped at two thirds of the shared height, plus 4. Example: a sum of 500 with a shared
    // height of 600 gives min(500, 400) + 4 = 404.
    const int height = std::min(sum, 2 * FHost.SharedHeight() / 3) + 4;
    show();
    if (auto *splitter = qobject_cast<QSplitter *>(parentWidget())) {
        const int index = splitter->indexOf(this);
        QList<int> sizes = splitter->sizes();
        int total = 0;
        for (const int size : sizes)
            total += size;
        // Only a two-pane splitter is resized: the other pane gets the rest, never below zero.
        // Example: with a total of 800 and a height of 404, the other pane gets 396.
        if (index >= 0 && sizes.size() == 2) {
            sizes[index] = height;
            sizes[1 - index] = std::max(0, total - height);
            splitter->setSizes(sizes);
        }
    } else {
        resize(width(), height);
        // The minimum is at most 38 px, so the user can still shrink the panel.
        setMinimumHeight(std::min(height, 38));
    }
    FPanelHeight = height;
    FScroll->verticalScrollBar()->setValue(0);
}

void TResultPanel::actCloseResExecute()
{
    // A run shows its results as they come; they close once it is over.
    if (!FProcess)
        ShowPanel(false);
}

void TResultPanel::RemoveControl(QWidget *AControl)
{
    const auto it = std::find(FCompList.begin(), FCompList.end(), AControl);
    // Unknown controls are ignored, and no removal happens while a run is going.
    if (it == FCompList.end() || FProcess)
        return;
    FCompList.erase(it);
    if (FMemo == AControl)
        FMemo = nullptr;
    if (FCompList.empty()) {
        // The last control goes back into the list so that ShowPanel(false) hides and deletes it
        // along with the rest.
        FCompList.push_back(AControl);
        ShowPanel(false);
        return;
    }
    DestroyHint();
    if (FExport)
        FExport->Release();
    AControl->hide();
    FLayout->removeWidget(AControl);
    AControl->deleteLater();
    // One control left: it now fills the panel.
    if (FCompList.size() == 1) {
        Relayout(true);
        FCompList.front()->setFocus();
    } else if (isVisible()) {
        FScroll->verticalScrollBar()->setValue(0);
    }
    // Removing a grid shifts the other grids' numbers, so the status is rebuilt for the focused
    // grid, or cleared when none has focus.
    if (qobject_cast<TResultGrid *>(AControl)) {
        TResultGrid *focused = nullptr;
        for (TResultGrid *grid : Grids())
            if (grid->hasFocus())
                focused = grid;
        VTShowStatus(focused);
    }
}

void TResultPanel::VTShowStatus(TResultGrid *AGrid)
{
    if (!AGrid) {
        SetGridStatus(QString());
        return;
    }
    const QList<TResultGrid *> grids = Grids();
    SetGridStatus(
        AGrid->Model()->StatusText(AGrid->FocusedRow(), grids.indexOf(AGrid) + 1, grids.size()));
}

void TResultPanel::ShowHint(TResultGrid *AGrid, int AColumn)
{
    DestroyHint();
    // The label is a child of the grid, so it goes with the grid, and the QPointer then reads
    // null.
    auto *label = new QLabel(AGrid->Model()->ColumnHint(AColumn), AGrid);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setFrameShape(QFrame::Box);
    // The label lies just under the header, where the pointer over the header is not,
    // and lets every click and move through to whatever is beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->adjustSize();
    const QRect rows = AGrid->viewport()->geometry();
    // The column's position in the viewport plus the viewport's offset inside the grid; the 1 px
    // keeps the label inside the border.
    label->move(rows.left() + AGrid->horizontalHeader()->sectionViewportPosition(AColumn) + 1,
                rows.top() + 1);
    label->raise();
    label->show();
    FHint = label;
    FHintColumn = AColumn;
}

void TResultPanel::DestroyHint()
{
    // The label may be handling the very event that removes it.
    if (FHint) {
        FHint->hide();
        FHint->deleteLater();
    }
    FHint = nullptr;
    FHintColumn = -1;
}

void TResultPanel::VTStartSearch(TResultGrid *AVT)
{
    bool ok = false;
    // The dialog starts from the host's search text; cancelling leaves that text as it was.
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Kestrova"), QStringLiteral("Строка для поиска"),
                              QLineEdit::Normal, FHost.SearchText(), &ok);
    if (!ok)
        return;
    // The host keeps the text, so later find-next calls in any grid use it.
    FHost.SearchText() = text;
    VTFindStr(AVT, false);
}

void TResultPanel::VTFindStr(TResultGrid *AVT, bool ABack)
{
    AVT->FindText(FHost.SearchText(), ABack);
}

void TResultPanel::ShowCellViewer(const QString &ACaption, const db::TValue &AValue)
{
    if (TViewCellForm *viewer = FHost.CellViewer())
        viewer->Open(ACaption, AValue);
}

void TResultPanel::ExportToExcel()
{
    // A second request is ignored while an export job still exists; the QPointer reads null once
    // the job is destroyed.
    if (!FExport)
        FExport = new TExcelExportJob(FCompList, this);
}

bool TResultPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(AEvent);
        QWidget *control = qobject_cast<QWidget *>(AWatched);
        // A press on a viewport climbs to its grid or box, the direct child of FBox that FCompList
        // holds.
        if (control && control->parentWidget() && control->parentWidget() != FBox)
            control = control->parentWidget();
        // Removal needs the left button alone, with exactly Ctrl and Alt held.
        if (control && e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton &&
            platform::KeyModifiers(e) == (Qt::ControlModifier | Qt::AltModifier)) {
            RemoveControl(control);
            return true;
        }
        // Any click in a grid closes the column hint.
        if (control && qobject_cast<TResultGrid *>(control))
            DestroyHint();
    } else if (AEvent->type() == QEvent::KeyPress) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(AWatched))
            if (MemoKeys.Run(static_cast<QKeyEvent *>(AEvent), memo))
                return true;
    } else if (AEvent->type() == QEvent::ShortcutOverride) {
        auto *e = static_cast<QKeyEvent *>(AEvent);
        // Accepting the override keeps window shortcuts bound to the same keys from taking them
        // before the KeyPress reaches the box.
        if (qobject_cast<QPlainTextEdit *>(AWatched) && MemoKeys.Handles(e)) {
            e->accept();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
