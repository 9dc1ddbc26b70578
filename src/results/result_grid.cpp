/*
 * Shows one fetched result list in a read-only grid that belongs to a result panel. Sorting,
 * filtering, finding and copying the marked rows are started on the model, which reports their end
 * through JobEnded. StartJob stores the step to run then and sets the wait cursor, and JobEnded
 * runs that step only when the job was applied. Focus is saved as a list row rather than a view
 * position, so RestoreFocus can find the row again after a sort or filter has moved it. Header
 * mouse events go through eventFilter for hints and for dragging a caption into the host's text,
 * and keys come from a table built at construction.
 */
#include "results/result_grid.h"

#include "connections/settings.h"
#include "platform/bgr_color.h"
#include "platform/wait_cursor.h"
#include "results/cell_text.h"
#include "results/result_host.h"
#include "results/result_model.h"
#include "results/result_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace
{
// Caps a column's width in pixels; SizeColumns also caps the character count at this value before
// multiplying it.
constexpr int MaxColumnWidth = 400;
// Items per menu column in the header menu: a separator is added before every 40th name.
constexpr int HeaderMenuColumnLength = 40;

// In-place editing only lets the user select and copy part of a value; nothing is stored.
class TReadOnlyDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override
    {
        // The editor is the default one; only a line edit is made read-only, and any other editor
        // is returned as it is.
        QWidget *editor = QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setReadOnly(true);
        return editor;
    }
    // Left empty, so no editor ever writes back to the model.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

} // namespace

TResultGrid::TResultGrid(TResultPanel *APanel, std::shared_ptr<TResultList> AList, QWidget *AParent)
    : TGridView(AParent), FPanel(APanel), FModel(new TResultModel(std::move(AList), this)),
      Keys(MakeKeys())
{
    ApplySettings();
    setModel(FModel);
    connect(FModel, &TResultModel::JobEnded, this, &TResultGrid::JobEnded);
    setItemDelegate(new TReadOnlyDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Editing opens only with the platform's edit key, never on a click or on typing; with the
    // read-only delegate it just lets part of a value be selected.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Tab leaves the grid instead of moving between cells.
    setTabKeyNavigation(false);
    QHeaderView *header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // A section of -1 shows no arrow until a column has been sorted.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse tracking makes moves arrive with no button held, which is when eventFilter shows a
    // hint.
    header->setMouseTracking(true);
    // Presses, moves, releases and leaves over the header pass through eventFilter.
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionClicked, this, &TResultGrid::VTHeaderClick);
    connect(header, &QWidget::customContextMenuRequested, this, &TResultGrid::VTHeaderMenuPopup);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TResultGrid::VTPopup);
    connect(this, &QAbstractItemView::doubleClicked, this, &TResultGrid::VTNodeDblClick);
    setMouseTracking(true);

    VTPopupMenu = new QMenu(this);
    VTPopupMenu->addAction(QStringLiteral("Фильтр по значению"), this,
                           &TResultGrid::mnVTFilterClick);
    VTPopupMenu->addAction(QStringLiteral("Снять фильтр"), this,
                           &TResultGrid::mnVTResetFilterClick);
    VTPopupMenu->addAction(QStringLiteral("Копировать значение\tCtrl+C"), this,
                           &TResultGrid::mnVTCopyClick);
    VTPopupMenu->addAction(QStringLiteral("Копировать выделенное\tCtrl+Alt+C"), this,
                           &TResultGrid::mnVTCopySelClick);
    VTPopupMenu->addAction(QStringLiteral("Найти\tCtrl+F"), this, &TResultGrid::mnVTFindClick);
    VTPopupMenu->addSeparator();
    VTPopupMenu->addAction(QStringLiteral("Выделить\tSpace"), this, &TResultGrid::mnVTSelectClick);
    VTPopupMenu->addAction(QStringLiteral("Выделить всё\tCtrl+Space"), this,
                           &TResultGrid::mnVTSelectAllClick);
    VTPopupMenu->addAction(QStringLiteral("Отменить выделение\tShift+Space"), this,
                           &TResultGrid::mnVTClearSelectionClick);
    VTHeaderMenu = new QMenu(this);
    QAction *copy = VTHeaderMenu->addAction(QStringLiteral("Копировать"), this,
                                            &TResultGrid::mnVTHeaderCopyClick);
    // The copy item stays first; VTHeaderMenuPopup rebuilds everything after it on each popup.
    VTHeaderMenu->setDefaultAction(copy);
}

void TResultGrid::ApplySettings()
{
    const TSettings &settings = FPanel->Settings();
    QFont cellFont(settings.FontDataName);
    // A size below 1 is raised to 1.
    cellFont.setPointSize(std::max(1, settings.FontDataSize));
    cellFont.setBold(settings.FontDataBold);
    setFont(cellFont);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, platform::ColorFromBgr(settings.FontDataColor));
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 255, 255));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::black);
    // The focused cell is not highlighted while the grid lacks the focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    // Inactive highlighted text keeps the normal text colour, so the current cell of an unfocused
    // grid looks like any other cell.
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     platform::ColorFromBgr(settings.FontDataColor));
    setPalette(palette);
    QFont headerFont = QApplication::font();
    headerFont.setBold(false);
    horizontalHeader()->setFont(headerFont);
    QPalette headerPalette = horizontalHeader()->palette();
    headerPalette.setColor(QPalette::ButtonText, Qt::black);
    horizontalHeader()->setPalette(headerPalette);
    // Rows fit the cell font, descenders and underscores included.
    setRowHeight(QFontMetrics(cellFont).height() + 4);
}

void TResultGrid::SizeColumns()
{
    const QFontMetrics cellMetrics(font());
    const QFontMetrics headerMetrics(horizontalHeader()->font());
    const TResultList &list = FModel->List();
    // An "O" per character of the longest text; no value is measured.
    const int letter = cellMetrics.horizontalAdvance(QLatin1Char('O'));
    for (int i = 0; i < list.ColumnCount(); ++i) {
        // Example: a longest text of 10 characters with an 'O' 7 pixels wide gives 10*7+8 = 78
        // pixels.
        const int cells = std::min(list.W[i], MaxColumnWidth) * letter + 8;
        const int caption = headerMetrics.horizontalAdvance(list.ColList[i]) + 32;
        // The wider of text and caption wins, capped at MaxColumnWidth: with cells 78 and a
        // caption 60+32 = 92, the column is 92 pixels wide.
        setColumnWidth(i, std::min(std::max(cells, caption), MaxColumnWidth));
    }
}

void TResultGrid::TakeInRows()
{
    FModel->Grow();
    // The view would lay the new rows out on its next turn; here the cost is counted
    // with the intake's.
    executeDelayedItemsLayout();
}

// Pixel height that shows ARows rows: scroll bar, header, rows, both frame edges and 4 more. A
// 17-pixel scroll bar, a 22-pixel header, 3 rows of 20 and a 1-pixel frame give 17+22+60+2+4 =
// 105.
int TResultGrid::HeightFor(int ARows) const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
           horizontalHeader()->sizeHint().height() + ARows * rowHeight() + 2 * frameWidth() + 4;
}

int TResultGrid::FocusedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

int TResultGrid::FocusedColumn() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : -1;
}

void TResultGrid::FocusCell(int ARow, int AColumn)
{
    // A row out of range clears the current cell and the model's focused row. A column out of
    // range is clamped, so FocusCell(0, 99) on 5 columns focuses column 4.
    if (ARow < 0 || ARow >= FModel->rowCount() || FModel->columnCount() == 0) {
        setCurrentIndex(QModelIndex());
        // Set here because an index that was already invalid signals no change, so currentChanged
        // would not clear the model's row.
        FModel->SetFocusedRow(-1);
        return;
    }
    AColumn = std::clamp(AColumn, 0, FModel->columnCount() - 1);
    setCurrentIndex(FModel->index(ARow, AColumn));
}

void TResultGrid::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    TGridView::currentChanged(ACurrent, APrevious);
    FModel->SetFocusedRow(ACurrent.isValid() ? ACurrent.row() : -1);
    // The status follows only the grid that has the focus; a move made while unfocused leaves it
    // alone.
    if (hasFocus())
        FPanel->VTShowStatus(this);
}

void TResultGrid::ScrollFocusedToMiddle()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TResultGrid::RestoreFocus(size_t AListRow, int AColumn, bool AHadFocus)
{
    // When no cell was focused before the job, none is focused after it.
    if (!AHadFocus) {
        FocusCell(-1, 0);
        return;
    }
    // A sort carries the current cell along with its row; only a reset of the rows
    // makes it be looked for.
    const QModelIndex current = currentIndex();
    // AListRow is a row of the underlying list, which keeps its number while sorting and filtering
    // rearrange view positions.
    const int position = current.isValid() && FModel->ListRow(current.row()) == AListRow
                             ? current.row()
                             : FModel->Position(AListRow);
    // A negative position from Position, as for a row that is no longer shown, falls back to view
    // row 0.
    FocusCell(position >= 0 ? position : 0, AColumn);
}

void TResultGrid::VTHeaderClick(int AColumn)
{
    FPanel->DestroyHint();
    // The header turns its arrow on every click; it shows the order the rows are in.
    ShowSortIndicator();
    // Clicking the sorted column while it is ascending sorts it descending; every other click
    // sorts ascending. Sorted ascending on column 2, a click on 2 gives descending and another
    // gives ascending; a click on 5 gives ascending.
    const bool descending = AColumn == FModel->SortColumn() && !FModel->SortDescending();
    const int row = FocusedRow();
    const int column = FocusedColumn();
    // The focused row is saved as its list row now, since the sort moves view rows.
    const size_t listRow = row >= 0 ? FModel->ListRow(row) : 0;
    // A click while a sort or filter runs is not kept for later.
    if (!FModel->StartSort(AColumn, descending))
        return;
    // Runs only when JobEnded reports the sort applied; otherwise only the status is shown.
    StartJob([this, listRow, column, hadFocus = row >= 0] {
        ShowSortIndicator();
        RestoreFocus(listRow, column, hadFocus);
        setFocus();
        FPanel->VTShowStatus(this);
        ScrollFocusedToMiddle();
    });
}

void TResultGrid::ShowSortIndicator()
{
    horizontalHeader()->setSortIndicator(FModel->SortColumn(), FModel->SortDescending()
                                                                   ? Qt::DescendingOrder
                                                                   : Qt::AscendingOrder);
}

void TResultGrid::StartJob(std::function<void()> AApplied)
{
    // Each caller calls this only after the model's Start call returned true; the stored step
    // waits for JobEnded.
    FAfterJob = std::move(AApplied);
    viewport()->setCursor(Qt::WaitCursor);
    horizontalHeader()->viewport()->setCursor(Qt::WaitCursor);
    FPanel->VTShowStatus(this);
}

void TResultGrid::JobEnded(bool AApplied, const QString &AError)
{
    viewport()->unsetCursor();
    horizontalHeader()->viewport()->unsetCursor();
    // The step is taken out before it runs, so a job it starts can store a step of its own.
    const std::function<void()> after = std::exchange(FAfterJob, {});
    if (AApplied && after)
        after();
    else
        FPanel->VTShowStatus(this);
    // An error is shown after the step or the status update, whether or not the job was applied.
    if (!AError.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Kestrova"), AError);
}

void TResultGrid::mnVTFilterClick()
{
    const int row = FocusedRow();
    const int column = FocusedColumn();
    if (row < 0 || column < 0)
        return;
    const size_t listRow = FModel->ListRow(row);
    // The filter value is the focused cell's displayed text.
    if (!FModel->StartFilter(column,
                             FModel->data(FModel->index(row, column), Qt::DisplayRole).toString()))
        return;
    StartJob([this, listRow, column] {
        RestoreFocus(listRow, column, true);
        FPanel->VTShowStatus(this);
        setFocus();
    });
}

void TResultGrid::mnVTResetFilterClick()
{
    // The reset runs at once on this thread, so it is refused while a job runs.
    if (FModel->Busy())
        return;
    const int row = FocusedRow();
    const int column = FocusedColumn();
    const size_t listRow = row >= 0 ? FModel->ListRow(row) : 0;
    // The wait cursor stays until the method returns.
    platform::TWaitCursor wait;
    FModel->ResetFilter();
    RestoreFocus(listRow, column, row >= 0);
    ScrollFocusedToMiddle();
    FPanel->VTShowStatus(this);
    setFocus();
}

void TResultGrid::mnVTCopyClick()
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        QApplication::clipboard()->setText(FModel->data(current, Qt::DisplayRole).toString());
}

void TResultGrid::mnVTCopySelClick()
{
    if (!FModel->StartCopyMarked())
        return;
    StartJob([this] {
        // The text is taken from the model once the job has been applied; an empty text leaves the
        // clipboard as it was.
        const QString text = FModel->TakeMarkedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        FPanel->VTShowStatus(this);
    });
}

void TResultGrid::FindText(const QString &AText, bool ABack)
{
    // An empty text or an empty list starts nothing; the search starts from the focused cell,
    // which may be -1, -1.
    if (AText.isEmpty() || FModel->TotalRows() == 0 ||
        !FModel->StartFind(AText, ABack, FocusedRow(), FocusedColumn()))
        return;
    StartJob([this] {
        // Found holds a view position and a column, which FocusCell uses as they are.
        const std::optional<TResultModel::TFound> &found = FModel->Found();
        if (found) {
            FocusCell(found->Position, found->Column);
            scrollTo(currentIndex());
        }
        FPanel->VTShowStatus(this);
        if (!found)
            QMessageBox::information(this, QStringLiteral("Kestrova"),
                                     QStringLiteral("Строка не найдена."));
    });
}

void TResultGrid::mnVTFindClick()
{
    FPanel->VTStartSearch(this);
}

void TResultGrid::mnVTSelectClick()
{
    // A row of -1 is passed to the model as it is; the Space key checks for it before calling
    // this.
    FModel->ToggleSelected(FocusedRow());
}

void TResultGrid::mnVTSelectAllClick()
{
    FModel->SetAllSelected(true);
}

void TResultGrid::mnVTClearSelectionClick()
{
    FModel->SetAllSelected(false);
}

void TResultGrid::mnVTHeaderCopyClick()
{
    // FHeaderMenuColumn comes from the last header menu popup and is -1 when it was opened past
    // the last section.
    if (FHeaderMenuColumn >= 0 && FHeaderMenuColumn < FModel->columnCount())
        QApplication::clipboard()->setText(FModel->List().ColList[FHeaderMenuColumn]);
}

void TResultGrid::VTNodeDblClick()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const int column = current.column();
    // The caption is the column name followed by the model's hint for the column in brackets.
    const QString caption =
        QStringLiteral("%1 (%2)").arg(FModel->List().ColList[column], FModel->ColumnHint(column));
    // The viewer gets the list's value of the underlying row, not the displayed text.
    FPanel->ShowCellViewer(caption, FModel->List().Value(FModel->ListRow(current.row()), column));
}

void TResultGrid::VTPopup(const QPoint &APos)
{
    FPanel->DestroyHint();
    VTPopupMenu->popup(viewport()->mapToGlobal(APos));
}

void TResultGrid::VTHeaderMenuPopup(const QPoint &APos)
{
    FPanel->DestroyHint();
    // logicalIndexAt gives -1 outside any section.
    FHeaderMenuColumn = horizontalHeader()->logicalIndexAt(APos);
    FPanel->VTShowStatus(this);
    const QList<QAction *> actions = VTHeaderMenu->actions();
    // Every action after the copy item is removed and deleted, so names from the last popup do not
    // pile up.
    for (int i = 1; i < actions.size(); ++i) {
        VTHeaderMenu->removeAction(actions[i]);
        delete actions[i];
    }
    const TResultList &list = FModel->List();
    std::vector<int> columns(list.ColumnCount());
    for (int i = 0; i < list.ColumnCount(); ++i)
        columns[i] = i;
    // Names are sorted case-insensitively; the stable sort keeps names that compare equal in
    // column order.
    std::stable_sort(columns.begin(), columns.end(), [&](int a, int b) {
        return list.ColList[a].compare(list.ColList[b], Qt::CaseInsensitive) < 0;
    });
    int appended = 0;
    for (const int column : columns) {
        // A long list is broken into menu columns of HeaderMenuColumnLength items.
        if (++appended % HeaderMenuColumnLength == 0)
            VTHeaderMenu->addSeparator();
        QAction *item = VTHeaderMenu->addAction(list.ColList[column]);
        item->setData(column);
        connect(item, &QAction::triggered, this, [this, column] {
            // Picking a name moves focus to that column in the focused row, or in row 0 when no
            // row is focused.
            const int row = std::max(0, FocusedRow());
            FocusCell(row, column);
            scrollTo(currentIndex());
        });
    }
    VTHeaderMenu->popup(horizontalHeader()->mapToGlobal(APos));
}

void TResultGrid::VTHeaderMouseMove(const QPoint &APos)
{
    const int column = horizontalHeader()->logicalIndexAt(APos);
    // While a hint exists, a move only decides whether it goes: it is destroyed when it belongs to
    // another grid or another column, or the pointer is off the sections. A new hint waits for the
    // next move.
    if (FPanel->stHint()) {
        if (FPanel->stHint()->parent() != this || FPanel->HintColumn() != column || column < 0)
            FPanel->DestroyHint();
        return;
    }
    // No hint is shown for a point at or below the header's height.
    if (column < 0 || APos.y() >= horizontalHeader()->height())
        return;
    FPanel->ShowHint(this, column);
}

void TResultGrid::VTHeaderDraggedOut(const QPoint &AGlobalPos)
{
    QWidget *target = FPanel->Host().TextSurface();
    if (!target || FDragColumn < 0)
        return;
    // The caption is inserted only when the release falls on the visible text surface.
    if (!target->rect().contains(target->mapFromGlobal(AGlobalPos)) || !target->isVisible())
        return;
    FPanel->Host().InsertText(FModel->List().ColList[FDragColumn]);
}

bool TResultGrid::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == horizontalHeader()->viewport()) {
        switch (AEvent->type()) {
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            // A press on a column followed by a move outside the grid counts as a drag, which the
            // release then completes.
            if (FDragColumn >= 0 && !rect().contains(mapFromGlobal(e->globalPosition().toPoint())))
                FDragged = true;
            // Hints follow only moves made with no button held.
            if (e->buttons() == Qt::NoButton)
                VTHeaderMouseMove(e->position().toPoint());
            break;
        }
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            FPanel->DestroyHint();
            FDragged = false;
            // Only the left button can start a drag; any other button leaves -1.
            FDragColumn = e->button() == Qt::LeftButton
                              ? horizontalHeader()->logicalIndexAt(e->position().toPoint())
                              : -1;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *e = static_cast<QMouseEvent *>(AEvent);
            if (FDragged)
                VTHeaderDraggedOut(e->globalPosition().toPoint());
            FDragColumn = -1;
            FDragged = false;
            break;
        }
        case QEvent::Leave:
            if (FPanel->stHint() && FPanel->stHint()->parent() == this)
                FPanel->DestroyHint();
            break;
        default:
            break;
        }
    }
    // Events always go on to the base filter; nothing is consumed here.
    return TGridView::eventFilter(AWatched, AEvent);
}

platform::TKeyTable TResultGrid::MakeKeys()
{
    using platform::TKeyTable;
    const auto always = [](auto AFunc) { return TKeyTable::Always(AFunc); };
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const auto details = [this] { VTNodeDblClick(); };
    // Every entry but the plain Escape is wrapped by Always; the plain Escape returns false when
    // no job runs, which leaves the key to the window.
    return {
        // Closing the results destroys this grid; let the key finish first.
        {Qt::Key_Escape, Qt::ShiftModifier,
         always([this] { QTimer::singleShot(0, FPanel, &TResultPanel::actCloseResExecute); })},
        {Qt::Key_E, Qt::ControlModifier, always([this] { emit FPanel->RunRequested(); })},
        {Qt::Key_E, ctrlAlt, always([this] { emit FPanel->LiveQueryRequested(); })},
        {Qt::Key_C, Qt::ControlModifier, always([this] { mnVTCopyClick(); })},
        {Qt::Key_C, ctrlAlt, always([this] { mnVTCopySelClick(); })},
        {Qt::Key_F, Qt::ControlModifier, always([this] { FPanel->VTStartSearch(this); })},
        {Qt::Key_F4, Qt::ShiftModifier, always([this] { FPanel->ExportToExcel(); })},
        {Qt::Key_F3, Qt::NoModifier, always([this] { FPanel->VTFindStr(this, false); })},
        {Qt::Key_F3, Qt::ShiftModifier, always([this] { FPanel->VTFindStr(this, true); })},
        {Qt::Key_Space, Qt::NoModifier, always([this] {
             if (FocusedRow() < 0)
                 return;
             mnVTSelectClick();
             // After marking, a synthetic Down is sent to the base view, so repeated Space marks
             // consecutive rows.
             QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             // Called on the base class so the key table is not consulted again for the Down key.
             TGridView::keyPressEvent(&down);
         })},
        {Qt::Key_Space, Qt::ControlModifier, always([this] { mnVTSelectAllClick(); })},
        {Qt::Key_Space, Qt::ShiftModifier, always([this] { mnVTClearSelectionClick(); })},
        {Qt::Key_Return, Qt::NoModifier, always(details)},
        {Qt::Key_Enter, Qt::NoModifier, always(details)},
        {Qt::Key_PageUp, Qt::ControlModifier, always([this] { FocusCell(0, FocusedColumn()); })},
        {Qt::Key_PageDown, Qt::ControlModifier,
         always([this] { FocusCell(FModel->rowCount() - 1, FocusedColumn()); })},
        // Gives up a running sort, filter or search; otherwise the key is the window's.
        {Qt::Key_Escape, Qt::NoModifier,
         [this] {
             if (!FModel->Busy())
                 return false;
             FModel->StopJob();
             return true;
         }},
    };
}

bool TResultGrid::event(QEvent *AEvent)
{
    // The grid's own keys come before any window shortcut with the same keys.
    if (AEvent->type() == QEvent::ShortcutOverride &&
        Keys.Handles(static_cast<QKeyEvent *>(AEvent))) {
        // Accepting the override makes Qt deliver the key here as a key press instead of firing
        // the shortcut.
        AEvent->accept();
        return true;
    }
    return TGridView::event(AEvent);
}

void TResultGrid::keyPressEvent(QKeyEvent *AEvent)
{
    FPanel->DestroyHint();
    // Keys not in the table, or whose entry returns false, get the view's default handling.
    if (!Keys.Run(AEvent))
        TGridView::keyPressEvent(AEvent);
}

void TResultGrid::focusInEvent(QFocusEvent *AEvent)
{
    TGridView::focusInEvent(AEvent);
    FPanel->VTShowStatus(this);
}

void TResultGrid::focusOutEvent(QFocusEvent *AEvent)
{
    TGridView::focusOutEvent(AEvent);
    // Losing focus to a popup, such as this grid's own menus, keeps the hint and the status.
    if (AEvent->reason() == Qt::PopupFocusReason)
        return;
    FPanel->DestroyHint();
    // The status is cleared only when the panel's CompList holds more than one entry.
    if (FPanel->CompList().size() > 1)
        FPanel->VTShowStatus(nullptr);
}

void TResultGrid::mousePressEvent(QMouseEvent *AEvent)
{
    // A left press alone, with exactly Ctrl and Alt held, removes this grid from the panel and
    // goes no further.
    if (AEvent->button() == Qt::LeftButton && AEvent->buttons() == Qt::LeftButton &&
        platform::KeyModifiers(AEvent) == (Qt::ControlModifier | Qt::AltModifier)) {
        FPanel->RemoveControl(this);
        return;
    }
    TGridView::mousePressEvent(AEvent);
}

void TResultGrid::mouseMoveEvent(QMouseEvent *AEvent)
{
    // Hints only come from moves over the header, so any move over the cells ends one.
    FPanel->DestroyHint();
    TGridView::mouseMoveEvent(AEvent);
}
