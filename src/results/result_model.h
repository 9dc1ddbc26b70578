#pragma once

#include "results/result_list.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A grid's view of one result list: the row order after sorting and the rows left by
// the value filter are index arrays of its own, so a million rows are shown, sorted and
// filtered without a call per row into the view. Positions are the grid's rows (the
// visible ones); list rows are indexes into the result list.
//
// The list may still be filling when the grid shows it: Grow() takes in the rows that
// arrived since, and sorting and filtering wait until it is complete. Sorting, filtering,
// searching and copying the marked rows run as a job off the window thread, one at a
// time; a job reads the order and the hidden rows as they were when it started (they
// are replaced, never changed in place) and the model changes only when its result
// arrives, so the grid stays usable meanwhile.
class TResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using TRow = TResultList::TRow;
    // A cell a search found.
    struct TFound {
        size_t ListRow = 0;
        int Position = 0; // its grid row, once it is shown
        int Column = 0;
    };

    explicit TResultModel(std::shared_ptr<TResultList> AList, QObject *AParent = nullptr);
    ~TResultModel() override;

    TResultList &List() const { return *FList; }

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // The column's type description: the type name and its size or precision.scale.
    QString ColumnHint(int AColumn) const;
    bool IsNumericColumn(int AColumn) const;

    // Takes in the rows the list gained since the last call.
    void Grow();
    // True once every row of a complete list is in the model.
    bool Complete() const { return FComplete; }

    // List row shown at a grid row, and the grid row of a list row (-1: hidden).
    size_t ListRow(int APosition) const;
    int Position(size_t AListRow) const;
    // The grid rows of several list rows at once, in one walk over the rows.
    std::vector<int> Positions(const std::vector<size_t> &AListRows) const;
    size_t TotalRows() const { return FRows; }
    int VisibleRows() const { return rowCount(); }
    bool IsFiltered() const { return FHidden != nullptr; }
    // Every list row in the current order, hidden ones included.
    size_t OrderedRow(size_t AIndex) const { return FOrder ? (*FOrder)[AIndex] : AIndex; }
    bool IsHidden(size_t AListRow) const { return FHidden && (*FHidden)[AListRow]; }

    int SortColumn() const { return FSortColumn; }
    bool SortDescending() const { return FSortDescending; }
    // Sorts at once (small lists, tests).
    void Sort(int AColumn, bool ADescending);
    // Hides at once the rows whose shown text in AColumn differs from AText; hidden rows
    // stay hidden, so each use narrows further.
    void Filter(int AColumn, const QString &AText);
    // Searches at once from the grid cell (APosition, AColumn), skipping it, for the next
    // cell whose full text contains AText without regard to case, forward or backward
    // over every row in the current order, hidden ones included; from before the first
    // (after the last) cell when APosition is -1. A hidden row found is shown again, so
    // that the user sees it. Found() tells the outcome.
    void Find(const QString &AText, bool ABack, int APosition, int AColumn);
    const std::optional<TFound> &Found() const { return FFound; }

    // The same as jobs off the window thread; false (and nothing starts) while another
    // job runs, and for a sort or filter also while the list is incomplete or the column
    // does not exist. JobEnded follows.
    bool StartSort(int AColumn, bool ADescending);
    bool StartFilter(int AColumn, const QString &AText);
    bool StartFind(const QString &AText, bool ABack, int APosition, int AColumn);
    bool Busy() const { return FJobStop != nullptr; }
    // Gives up the running job: the model stays as it was, and JobEnded comes at once.
    void StopJob();

    void ResetFilter();

    // The row whose background shows the focus.
    void SetFocusedRow(int APosition);
    void SetAllSelected(bool AValue);
    void ToggleSelected(int APosition);

    // The marked rows in the current order, hidden ones included: every value's full
    // text followed by ";", each row ending in CR LF; at once (tests).
    QString MarkedRowsText();
    // The same as a job, with the rows marked when it starts; TakeMarkedText() hands the
    // text over once it ended.
    bool StartCopyMarked();
    QString TakeMarkedText() { return std::exchange(FMarkedText, {}); }

    // The grid status text for the row at APosition (-1: none); AGrid counts from 1
    // among AGrids grids of the window. While a job runs, what it does.
    QString StatusText(int APosition, int AGrid, int AGrids) const;

signals:
    // A job ended: its result is in the model (AApplied), or it was given up or failed;
    // AError says why it failed (there was not memory enough), empty otherwise.
    void JobEnded(bool AApplied, const QString &AError);

private:
    using TOrder = std::shared_ptr<const std::vector<TRow>>;
    using THidden = std::shared_ptr<const std::vector<uint8_t>>;
    // A job's work gets the flag that gives it up and returns what applies its result.
    using TApply = std::function<void()>;
    using TWork = std::function<TApply(const std::atomic<bool> &AStop)>;
    bool CanArrange(int AColumn) const;
    TWork SortWork(int AColumn, bool ADescending);
    TWork FilterWork(int AColumn, const QString &AText);
    TWork FindWork(const QString &AText, bool ABack, int APosition, int AColumn);
    TWork CopyMarkedWork();
    bool StartJob(const QString &AText, const QString &ANoMemoryText, TWork AWork);
    void ApplyOrder(TOrder AOrder, std::vector<TRow> AShown, int AColumn, bool ADescending);
    void ApplyHidden(THidden AHidden, std::vector<TRow> AShown);
    void ApplyFound(const std::optional<TFound> &AFound);

    std::shared_ptr<TResultList> FList;
    size_t FRows = 0;
    bool FComplete = false;
    TOrder FOrder;            // null: fetch order
    THidden FHidden;          // null: nothing hidden
    std::vector<TRow> FShown; // visible list rows in order, while filtered
    std::optional<TFound> FFound;
    QString FMarkedText;
    std::vector<QString> FHints;
    std::vector<uint8_t> FNumeric;
    std::shared_ptr<std::atomic<bool>> FJobStop;
    QString FJobText; // the grid status while the job runs
    int FSortColumn = -1;
    bool FSortDescending = false;
    int FFocusedRow = -1;
};
