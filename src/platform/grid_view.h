#pragma once

#include <QAbstractItemView>

class QHeaderView;

namespace platform
{

// A table view for models of many rows, all of one height: it keeps nothing per row, so
// that taking in, removing, sorting or showing again millions of rows costs the window
// thread only the rows on screen. Columns have a header of their own (sized, moved,
// clicked); rows have none. Scrolls by whole rows down and by pixels across.
//
// Window thread only, like every widget.
class TGridView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit TGridView(QWidget *AParent = nullptr);

    void setModel(QAbstractItemModel *AModel) override;
    QHeaderView *horizontalHeader() const { return FHeader; }
    int columnWidth(int AColumn) const;
    void setColumnWidth(int AColumn, int AWidth);
    int rowHeight() const { return FRowHeight; }
    void setRowHeight(int AHeight);

    QRect visualRect(const QModelIndex &AIndex) const override;
    void scrollTo(const QModelIndex &AIndex, ScrollHint AHint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &APoint) const override;
    // Typing does not look for a row starting with the text: that would read every row.
    void keyboardSearch(const QString &) override {}

protected:
    QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &AIndex) const override;
    void setSelection(const QRect &ARect, QItemSelectionModel::SelectionFlags AFlags) override;
    QRegion visualRegionForSelection(const QItemSelection &ASelection) const override;
    int sizeHintForColumn(int AColumn) const override;

    void updateGeometries() override;
    void scrollContentsBy(int ADx, int ADy) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void rowsInserted(const QModelIndex &AParent, int AStart, int AEnd) override;
    void rowsAboutToBeRemoved(const QModelIndex &AParent, int AStart, int AEnd) override;

private:
    int RowCount() const;
    int TopRow() const;
    // Rows that fit whole into the viewport; at least one.
    int FullRows() const;
    int RowAt(int AY) const;
    // The first or last column that is not hidden, in the order shown; -1 when none.
    int EdgeColumn(bool ALast) const;
    // The next column shown after (AStep 1) or before (AStep -1) AColumn; AColumn at an edge.
    int NextColumn(int AColumn, int AStep) const;
    void PaintGrid(QPainter &APainter, int AFirstRow, int ALastRow, int AFirstVisual,
                   int ALastVisual) const;

    QHeaderView *FHeader;
    int FRowHeight;
    bool FLayingOut = false;
};

} // namespace platform
