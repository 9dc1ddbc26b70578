/*
 * Draws a table of equal-height rows by working out each cell's place from its row index, the row
 * height and the header's column sections, so no state is kept per row. The horizontal header
 * holds column widths, order and hiding. The vertical scroll bar's value is the top row's index,
 * while the horizontal one is a pixel offset that the header mirrors. updateGeometries places the
 * header and sets both scroll ranges; it runs again whenever the header's sections change or rows
 * arrive or leave. Painting, hit testing, selection and keyboard moves all follow the visual
 * column order and read only the rows inside the viewport.
 */
#include "platform/grid_view.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <optional>

namespace platform
{

namespace
{
// Light enough to separate the cells without competing with their text.
constexpr QRgb GridLineColor = 0xc0c0c0;
// Pixels scrolled across for each arrow step of the horizontal scroll bar.
constexpr int HorizontalStep = 20;
} // namespace

// The row height starts at the font's line height plus four pixels, e.g. 16 + 4 = 20.
TGridView::TGridView(QWidget *AParent)
    : QAbstractItemView(AParent), FHeader(new QHeaderView(Qt::Horizontal, this)),
      FRowHeight(fontMetrics().height() + 4)
{
    // Any change to the header's sections moves cells and changes the horizontal range, so the
    // scroll ranges are worked out again and the whole viewport is repainted.
    const auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(FHeader, &QHeaderView::sectionResized, this, relayout);
    connect(FHeader, &QHeaderView::sectionMoved, this, relayout);
    connect(FHeader, &QHeaderView::sectionCountChanged, this, relayout);
    // Double-clicking a section edge fits the column to the wider of its on-screen cells and its
    // header title.
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this](int AColumn) {
        setColumnWidth(AColumn,
                       std::max(sizeHintForColumn(AColumn), FHeader->sectionSizeHint(AColumn)));
    });
    // What the view reports is how it scrolls.
    setHorizontalScrollMode(ScrollPerPixel);
}

// The header gets the same model so its sections follow the model's columns; geometry is redone
// because both the row count and the columns may have changed.
void TGridView::setModel(QAbstractItemModel *AModel)
{
    QAbstractItemView::setModel(AModel);
    FHeader->setModel(AModel);
    updateGeometries();
}

int TGridView::columnWidth(int AColumn) const
{
    return FHeader->sectionSize(AColumn);
}

void TGridView::setColumnWidth(int AColumn, int AWidth)
{
    FHeader->resizeSection(AColumn, AWidth);
}

// Heights below 1 become 1, which keeps every division by FRowHeight away from zero; an unchanged
// height skips the relayout.
void TGridView::setRowHeight(int AHeight)
{
    AHeight = std::max(1, AHeight);
    if (AHeight == FRowHeight)
        return;
    FRowHeight = AHeight;
    updateGeometries();
    viewport()->update();
}

int TGridView::RowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// The vertical scroll bar counts rows, not pixels, so its value is the first row shown.
int TGridView::TopRow() const
{
    return verticalScrollBar()->value();
}

// Integer division drops a partly shown last row: a 95-pixel viewport with 20-pixel rows gives 4.
int TGridView::FullRows() const
{
    return std::max(1, viewport()->height() / FRowHeight);
}

// With top row 100 and 20-pixel rows, y = 45 gives row 102; a point above the viewport or below
// the last row gives -1.
int TGridView::RowAt(int AY) const
{
    if (AY < 0)
        return -1;
    const int row = TopRow() + AY / FRowHeight;
    return row < RowCount() ? row : -1;
}

// An index of another parent or of a hidden column gets an empty rectangle; rows above the top row
// get a negative y.
QRect TGridView::visualRect(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || AIndex.parent() != rootIndex() || isIndexHidden(AIndex))
        return {};
    // The cell's right and bottom pixels are the grid's lines.
    return QRect(FHeader->sectionViewportPosition(AIndex.column()),
                 (AIndex.row() - TopRow()) * FRowHeight, FHeader->sectionSize(AIndex.column()) - 1,
                 FRowHeight - 1);
}

// The header finds the column at x with the horizontal scroll already applied; a point past the
// last column or row gives an invalid index.
QModelIndex TGridView::indexAt(const QPoint &APoint) const
{
    const int row = RowAt(APoint.y());
    const int column = FHeader->logicalIndexAt(APoint.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

// Scrolls down by rows and across by pixels; the scroll bars clamp values outside their ranges, so
// a negative row - rows + 1 lands on 0.
void TGridView::scrollTo(const QModelIndex &AIndex, ScrollHint AHint)
{
    if (!AIndex.isValid() || isIndexHidden(AIndex))
        return;
    const int row = AIndex.row();
    const int rows = FullRows();
    QScrollBar *vertical = verticalScrollBar();
    switch (AHint) {
    case EnsureVisible:
        // With 10 full rows and top row 50, row 63 sets the top to 54 so that it becomes the last
        // full row; rows 50 to 59 leave the scroll alone.
        if (row < TopRow())
            vertical->setValue(row);
        else if (row >= TopRow() + rows)
            vertical->setValue(row - rows + 1);
        break;
    case PositionAtTop:
        vertical->setValue(row);
        break;
    case PositionAtBottom:
        vertical->setValue(row - rows + 1);
        break;
    case PositionAtCenter:
        vertical->setValue(row - rows / 2);
        break;
    }

    // sectionPosition ignores scrolling, so it compares directly with the horizontal scroll value.
    const int position = FHeader->sectionPosition(AIndex.column());
    const int width = FHeader->sectionSize(AIndex.column());
    const int shown = viewport()->width();
    QScrollBar *horizontal = horizontalScrollBar();
    // Centering position 300, width 100 in a 500-pixel viewport scrolls to 100; a column wider
    // than the viewport is aligned by its left edge.
    if (AHint == PositionAtCenter)
        horizontal->setValue(position - (shown - width) / 2);
    else if (position < horizontal->value() || width > shown)
        horizontal->setValue(position);
    else if (position + width > horizontal->value() + shown)
        horizontal->setValue(position + width - shown);
    update(AIndex);
}

// Walks the visual positions from one end and maps each to its logical column, so moved columns
// count where they are shown.
int TGridView::EdgeColumn(bool ALast) const
{
    const int count = FHeader->count();
    for (int i = 0; i < count; ++i) {
        const int column = FHeader->logicalIndex(ALast ? count - 1 - i : i);
        if (!FHeader->isSectionHidden(column))
            return column;
    }
    return -1;
}

// Hidden columns are skipped in visual order; when none is left in that direction the column
// stays, so moves stop at the edge.
int TGridView::NextColumn(int AColumn, int AStep) const
{
    for (int visual = FHeader->visualIndex(AColumn) + AStep;
         visual >= 0 && visual < FHeader->count(); visual += AStep) {
        const int column = FHeader->logicalIndex(visual);
        if (!FHeader->isSectionHidden(column))
            return column;
    }
    return AColumn;
}

// With no current cell, any move lands on the first row's first shown column; an empty model or
// all columns hidden gives an invalid index.
QModelIndex TGridView::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers)
{
    const int rows = RowCount();
    const int first = EdgeColumn(false);
    if (rows == 0 || first < 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, first, rootIndex());
    int row = current.row();
    int column = current.column();
    // In a right-to-left layout the visual order runs leftwards, so Left steps forward in visual
    // order.
    const int forward = isRightToLeft() ? -1 : 1;
    switch (AAction) {
    case MoveUp:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
        row = std::min(rows - 1, row + 1);
        break;
    case MoveLeft:
    case MovePrevious:
        column = NextColumn(column, -forward);
        break;
    case MoveRight:
    case MoveNext:
        column = NextColumn(column, forward);
        break;
    case MoveHome:
        column = first;
        // Ctrl also sends Home to the first row and End to the last.
        if (AModifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        column = EdgeColumn(true);
        if (AModifiers & Qt::ControlModifier)
            row = rows - 1;
        break;
    // Paging moves by one screen of full rows, clamped at both ends.
    case MovePageUp:
        row = std::max(0, row - FullRows());
        break;
    case MovePageDown:
        row = std::min(rows - 1, row + FullRows());
        break;
    }
    return model()->index(row, column, rootIndex());
}

// The header's offset follows the horizontal scroll bar, set in scrollContentsBy.
int TGridView::horizontalOffset() const
{
    return FHeader->offset();
}

// Turns the row-based scroll value into pixels, e.g. top row 30 with 20-pixel rows gives 600.
int TGridView::verticalOffset() const
{
    return TopRow() * FRowHeight;
}

// Only columns can be hidden; every row is shown.
bool TGridView::isIndexHidden(const QModelIndex &AIndex) const
{
    return FHeader->isSectionHidden(AIndex.column());
}

// Selects every cell between the cells under the two corners, column by column in visual order, so
// a drag across moved columns covers what is shown between them; a corner outside any cell selects
// nothing.
void TGridView::setSelection(const QRect &ARect, QItemSelectionModel::SelectionFlags AFlags)
{
    const QRect rect = ARect.normalized();
    const QModelIndex from = indexAt(rect.topLeft());
    const QModelIndex to = indexAt(rect.bottomRight());
    if (!selectionModel() || !from.isValid() || !to.isValid())
        return;
    const int top = std::min(from.row(), to.row());
    const int bottom = std::max(from.row(), to.row());
    const int left = FHeader->visualIndex(from.column());
    const int right = FHeader->visualIndex(to.column());
    QItemSelection selection;
    // One range for each shown column keeps hidden columns out, since logical columns between the
    // corners need not be next to each other.
    for (int visual = std::min(left, right); visual <= std::max(left, right); ++visual) {
        const int column = FHeader->logicalIndex(visual);
        if (!FHeader->isSectionHidden(column))
            selection.append(QItemSelectionRange(model()->index(top, column, rootIndex()),
                                                 model()->index(bottom, column, rootIndex())));
    }
    selectionModel()->select(selection, AFlags);
}

QRegion TGridView::visualRegionForSelection(const QItemSelection &ASelection) const
{
    // Only the rows on screen count: a selection may hold millions of rows.
    const int shownTop = TopRow();
    // The row FullRows() below the top is the partly shown one, so it is included.
    const int shownBottom = shownTop + FullRows();
    QRegion region;
    for (const QItemSelectionRange &range : ASelection) {
        const int top = std::max(range.top(), shownTop);
        const int bottom = std::min(range.bottom(), shownBottom);
        // Ranges wholly above or below the screen clip to nothing and are skipped.
        if (top > bottom || range.parent() != rootIndex())
            continue;
        // Each logical column of the range is placed at its own shown position, so moved columns
        // still land in the right place.
        for (int column = range.left(); column <= range.right(); ++column) {
            if (FHeader->isSectionHidden(column))
                continue;
            region += QRect(FHeader->sectionViewportPosition(column), (top - shownTop) * FRowHeight,
                            FHeader->sectionSize(column), (bottom - top + 1) * FRowHeight);
        }
    }
    return region;
}

int TGridView::sizeHintForColumn(int AColumn) const
{
    if (!model())
        return -1;
    // The rows on screen stand for the rest, which are not read.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Reads one row past the full rows to cover the partly shown one, stopping at the model's end.
    const int last = std::min(RowCount(), TopRow() + FullRows() + 1);
    int width = 0;
    for (int row = TopRow(); row < last; ++row) {
        const QModelIndex index = model()->index(row, AColumn, rootIndex());
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // The extra pixel is the grid line that visualRect takes off each cell's width.
    return width + 1;
}

void TGridView::updateGeometries()
{
    // Setting the margins resizes the viewport, which lays the view out again.
    if (FLayingOut)
        return;
    FLayingOut = true;
    // A hidden header takes no space; otherwise it fills the top margin, directly above the
    // viewport and as wide as it.
    const int headerHeight = FHeader->isHidden() ? 0 : FHeader->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect shown = viewport()->geometry();
    FHeader->setGeometry(shown.left(), shown.top() - headerHeight, shown.width(), headerHeight);

    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(FullRows());
    // The range ends where the last row is the last full one: 1000 rows with 25 full rows gives 0
    // to 975.
    vertical->setRange(0, std::max(0, RowCount() - FullRows()));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setSingleStep(HorizontalStep);
    horizontal->setPageStep(shown.width());
    // The horizontal range is the header's total width beyond the viewport, in pixels.
    horizontal->setRange(0, std::max(0, FHeader->length() - shown.width()));
    FLayingOut = false;
    QAbstractItemView::updateGeometries();
}

// ADy arrives in rows because the vertical bar counts rows, so it is scaled to pixels; the header
// takes the bar's value as its offset to stay lined up with the cells.
void TGridView::scrollContentsBy(int ADx, int ADy)
{
    if (ADx != 0)
        FHeader->setOffset(horizontalScrollBar()->value());
    viewport()->scroll(ADx, ADy * FRowHeight);
}

// Row changes alter only the row count, so a delayed layout handles a burst of changes once, not
// once for every signal.
void TGridView::rowsInserted(const QModelIndex &AParent, int AStart, int AEnd)
{
    QAbstractItemView::rowsInserted(AParent, AStart, AEnd);
    scheduleDelayedItemsLayout();
}

// The layout is only scheduled here and runs later, after the rows are gone.
void TGridView::rowsAboutToBeRemoved(const QModelIndex &AParent, int AStart, int AEnd)
{
    QAbstractItemView::rowsAboutToBeRemoved(AParent, AStart, AEnd);
    scheduleDelayedItemsLayout();
}

// Paints only the cells inside the exposed rectangle: its x range picks visual columns through the
// header and its y range picks rows below the top row.
void TGridView::paintEvent(QPaintEvent *AEvent)
{
    const int rows = RowCount();
    const QRect area = AEvent->rect();
    const int firstVisual = FHeader->visualIndexAt(area.left());
    if (rows == 0 || firstVisual < 0)
        return;
    // An area reaching past the last column runs to the last visual column.
    int lastVisual = FHeader->visualIndexAt(area.right());
    if (lastVisual < 0)
        lastVisual = FHeader->count() - 1;
    const int top = TopRow();
    // With top row 100, 20-pixel rows and an area from y 30 to 79, rows 101 to 103 are painted.
    const int firstRow = top + std::max(0, area.top()) / FRowHeight;
    const int lastRow = std::min(rows - 1, top + area.bottom() / FRowHeight);
    if (firstRow > lastRow)
        return;

    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int visual = firstVisual; visual <= lastVisual; ++visual) {
            const int column = FHeader->logicalIndex(visual);
            if (FHeader->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            // Each cell gets its own copy, so selected and focus states do not carry over to the
            // next cell.
            QStyleOptionViewItem cell = option;
            cell.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index))
                cell.state |= QStyle::State_Selected;
            if (focused && index == current)
                cell.state |= QStyle::State_HasFocus;
            // The row panel is drawn under the delegate's content, so a selection background shows
            // behind the text.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, cell, index);
        }
    }
    // The lines are drawn after all cells so that no cell covers them.
    PaintGrid(painter, firstRow, lastRow, firstVisual, lastVisual);
}

// Draws a vertical line on the last pixel of each shown column and a horizontal line on the last
// pixel of each row, the pixels that visualRect leaves out of the cells.
void TGridView::PaintGrid(QPainter &APainter, int AFirstRow, int ALastRow, int AFirstVisual,
                          int ALastVisual) const
{
    APainter.setPen(QColor(GridLineColor));
    const int top = (AFirstRow - TopRow()) * FRowHeight;
    const int bottom = (ALastRow - TopRow() + 1) * FRowHeight - 1;
    // The first column may start left of the viewport, scrolled across.
    std::optional<int> left;
    int right = 0;
    for (int visual = AFirstVisual; visual <= ALastVisual; ++visual) {
        const int column = FHeader->logicalIndex(visual);
        if (FHeader->isSectionHidden(column))
            continue;
        const int x = FHeader->sectionViewportPosition(column);
        if (!left)
            left = x;
        right = x + FHeader->sectionSize(column) - 1;
        APainter.drawLine(right, top, right, bottom);
    }
    if (!left)
        return;
    // With 20-pixel rows starting at y 0, the lines fall at 19, 39 and so on down to bottom.
    for (int y = top + FRowHeight - 1; y <= bottom; y += FRowHeight)
        APainter.drawLine(*left, y, right, y);
}

} // namespace platform
