#pragma once

#include "results/result_list.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <vector>

// A grid's view of one result list: the row order after sorting and the rows left by
// the value filter are index arrays of its own, so a million rows are shown, sorted and
// filtered without a call per row into the view. Positions are the grid's rows (the
// visible ones); list rows are indexes into the result list.
class TResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TResultModel(std::unique_ptr<TResultList> AList, QObject *AParent = nullptr);

    TResultList &List() const { return *FList; }

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // The column's type description: the type name and its size or precision.scale.
    QString ColumnHint(int AColumn) const;
    bool IsNumericColumn(int AColumn) const;

    // List row shown at a grid row, and the grid row of a list row (-1: hidden).
    size_t ListRow(int APosition) const;
    int Position(size_t AListRow) const;
    size_t TotalRows() const { return FList->RowCount(); }
    int VisibleRows() const { return rowCount(); }
    bool IsFiltered() const { return !FHidden.empty(); }
    // Every list row in the current order, hidden ones included.
    size_t OrderedRow(size_t AIndex) const { return FOrder.empty() ? AIndex : FOrder[AIndex]; }
    bool IsHidden(size_t AListRow) const { return !FHidden.empty() && FHidden[AListRow]; }

    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    void Sort(int AColumn, bool ADescending);

    // Hides the rows whose shown text in AColumn differs from AText; hidden rows stay
    // hidden, so each use narrows further.
    void Filter(int AColumn, const QString &AText);
    void ResetFilter();
    // Makes one hidden row visible again (a search found it).
    void Unhide(size_t AListRow);

    // The row whose background shows the focus.
    void SetFocusedRow(int APosition);
    void SetAllSelected(bool AValue);
    void ToggleSelected(int APosition);

    // The marked rows in the current order, hidden ones included: every value's full
    // text followed by ";", each row ending in CR LF.
    QString MarkedRowsText() const;

    // The next cell from (AOrderIndex, AColumn) whose full text contains AText without
    // regard to case, forward or backward over every row in the current order; the start
    // cell is skipped. Returns false when there is none.
    bool Find(const QString &AText, bool ABack, size_t &AOrderIndex, int &AColumn) const;
    // The grid status text for the row at APosition (-1: none); AGrid counts from 1
    // among AGrids grids of the window.
    QString StatusText(int APosition, int AGrid, int AGrids) const;
    // Index in the current order of a list row.
    size_t OrderIndex(size_t AListRow) const;

private:
    void RebuildShown();

    std::unique_ptr<TResultList> FList;
    std::vector<uint32_t> FOrder; // empty: fetch order
    std::vector<uint8_t> FHidden; // empty: nothing hidden
    std::vector<uint32_t> FShown; // visible list rows in order, while filtered
    std::vector<QString> FHints;
    std::vector<uint8_t> FNumeric;
    int FSortColumn = -1;
    bool FSortDescending = false;
    int FFocusedRow = -1;
};
