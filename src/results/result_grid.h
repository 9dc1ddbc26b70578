#pragma once

#include "platform/grid_view.h"
#include "platform/key_table.h"

#include <cstddef>
#include <functional>
#include <memory>

class QMenu;
class TResultList;
class TResultModel;
class TResultPanel;

// One result set under the editor: a read-only grid over its own model, with the keys,
// menus and header interactions of the result grids.
class TResultGrid : public platform::TGridView
{
    Q_OBJECT

public:
    TResultGrid(TResultPanel *APanel, std::shared_ptr<TResultList> AList, QWidget *AParent);

    TResultModel *Model() const { return FModel; }
    // Focused grid row and column; -1 when none.
    int FocusedRow() const;
    int FocusedColumn() const;
    // Moves the focus to a cell and selects it.
    void FocusCell(int ARow, int AColumn);
    // Searches from the focused cell for the next (ABack: previous) cell containing
    // AText, as a job that Esc gives up, and focuses it; says so when there is none.
    void FindText(const QString &AText, bool ABack);

    // Cell font and header font from the application settings.
    void ApplySettings();
    // Column widths from the longest texts seen while fetching.
    void SizeColumns();
    // Takes in the rows that arrived since the last time and lays them out now: the
    // view keeps nothing per row, so this costs the same for ten rows or a million.
    void TakeInRows();
    // Height that shows ARows rows with the header and a horizontal scroll bar.
    int HeightFor(int ARows) const;

public slots:
    void VTHeaderClick(int AColumn);
    void mnVTFilterClick();
    void mnVTResetFilterClick();
    void mnVTCopyClick();
    void mnVTCopySelClick();
    void mnVTFindClick();
    void mnVTSelectClick();
    void mnVTSelectAllClick();
    void mnVTClearSelectionClick();
    void mnVTHeaderCopyClick();
    void VTNodeDblClick();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void VTHeaderMenuPopup(const QPoint &APos);
    void VTPopup(const QPoint &APos);
    void VTHeaderMouseMove(const QPoint &APos);
    void VTHeaderDraggedOut(const QPoint &AGlobalPos);
    void ScrollFocusedToMiddle();
    void ShowSortIndicator();
    // A job of the model runs: the grid shows it is busy until JobEnded, and
    // then does AApplied if the job's result came in, or shows why the job failed.
    void StartJob(std::function<void()> AApplied);
    void JobEnded(bool AApplied, const QString &AError);
    void RestoreFocus(size_t AListRow, int AColumn, bool AHadFocus);
    platform::TKeyTable MakeKeys();

    TResultPanel *FPanel;
    TResultModel *FModel;
    QMenu *VTPopupMenu;
    QMenu *VTHeaderMenu;
    int FHeaderMenuColumn = -1;
    int FDragColumn = -1;
    bool FDragged = false;
    std::function<void()> FAfterJob;
    const platform::TKeyTable Keys;
};
