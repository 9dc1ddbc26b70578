#pragma once

#include "platform/key_table.h"
#include "process.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class TExcelExportJob;
class TResultGrid;
class TResultHost;
struct TSettings;

namespace db
{
class TSession;
class TValue;
}

// The result area under an editor: one grid per fetched result set and one message box
// per run of server messages, stacked in the order they were produced. It runs the
// window's batches on the window's own database session, and tells the window by
// signals what changed.
class TResultPanel : public QWidget, public TProcessSink
{
    Q_OBJECT

public:
    TResultPanel(TResultHost &AHost, QWidget *AParent);
    ~TResultPanel() override;

    // Starts a run of AText; does nothing while a run is in progress.
    void RunQuery(const QString &AText);
    // Stops the running batch: raises the stop flag and cancels the running statement.
    void Stop();
    TProcess *Process() const { return FProcess; }
    // The window's own database session, made on first use; null without a connection.
    std::shared_ptr<db::TSession> Session();

    // true: lays out and shows what the last run produced; false: closes all results.
    void ShowPanel(bool AShow);
    // Closes all results (actCloseRes).
    void actCloseResExecute();

    // Height the last layout gave the panel.
    int PanelHeight() const { return FPanelHeight; }
    // The grids and message boxes in production order.
    const std::vector<QWidget *> &CompList() const { return FCompList; }
    QList<TResultGrid *> Grids() const;
    // True while results are shown (after a run, until they are closed).
    bool Shown() const { return FShown; }
    TResultHost &Host() const { return FHost; }
    const TSettings &Settings() const;

    // Status texts of the editor's status bar: the grid position and the run's progress.
    QString GridStatus() const { return FGridStatus; }
    QString ProgressStatus() const { return FProgress; }
    // Grid status for AGrid (null: none) and its focused row.
    void VTShowStatus(TResultGrid *AGrid);

    // The column type label just under a grid header; null when none is shown.
    QLabel *stHint() const { return FHint; }
    int HintColumn() const { return FHintColumn; }
    void ShowHint(TResultGrid *AGrid, int AColumn);
    void DestroyHint();

    // Shows a value in the window's cell viewer.
    void ShowCellViewer(const QString &ACaption, const db::TValue &AValue);
    // Sends every message box and grid to a new workbook, off the window thread; one
    // export at a time.
    void ExportToExcel();

    // Grid search, shared by all grids of the window.
    void VTStartSearch(TResultGrid *AVT);
    void VTFindStr(TResultGrid *AVT, bool ABack);
    // Removes one grid or message box (Ctrl+Alt+click).
    void RemoveControl(QWidget *AControl);

    // TProcessSink, on the window thread
    void SetProgress(const QString &AText) override;
    void PrintMsg(const QString &AMsg, bool AFlError) override;
    void AddResult(std::shared_ptr<TResultList> AList) override;
    void ResultDone() override;
    bool IsEmpty() const override { return FCompList.empty(); }
    void RunFinished() override;

signals:
    // A run started or ended (Process() changed).
    void RunStateChanged();
    // GridStatus() or ProgressStatus() changed.
    void StatusChanged();
    // Shown() changed.
    void ShownChanged();
    // A grid or message box was asked to run the window's text, or to open it live.
    void RunRequested();
    void LiveQueryRequested();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void SetGridStatus(const QString &AText);
    void SetShown(bool AShown);
    // The widget under the mouse over the window's text.
    QWidget *TextCursorSurface() const;
    void Relayout(bool AFill);
    // Sizes the grids and message boxes and shows the panel, leaving the focus alone.
    void LayOut();
    // Takes the rows arrived so far into the grids that have not all of theirs yet.
    void TakeInRows();

    TResultHost &FHost;
    // The keys of the message boxes.
    using TMemoKeys = platform::TKeyTableOf<QPlainTextEdit *>;
    const TMemoKeys MemoKeys;
    TProcess *FProcess = nullptr;
    std::shared_ptr<db::TSession> FSession;
    const void *FSessionOwner = nullptr;
    QScrollArea *FScroll = nullptr;
    QWidget *FBox = nullptr;
    QVBoxLayout *FLayout = nullptr;
    std::vector<QWidget *> FCompList;
    // What takes in the rows of grids still filling.
    QTimer *FGrowTimer = nullptr;
    static constexpr int GrowMs = 250;
    QPlainTextEdit *FMemo = nullptr;
    QPointer<QLabel> FHint;
    QPointer<TExcelExportJob> FExport;
    int FHintColumn = -1;
    QString FGridStatus;
    QString FProgress;
    // Paces the progress shown: set while a count shown is younger than ProgressMs.
    QTimer *FProgressTimer = nullptr;
    bool FProgressPending = false;
    static constexpr int ProgressMs = 100;
    int FPanelHeight = 0;
    bool FShown = false;
};
