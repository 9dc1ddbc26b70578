#pragma once

#include "db/dataset.h"
#include "platform/key_table.h"
#include "platform/wait_cursor.h"

#include <QDialog>
#include <QFuture>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class TLiveQueryDelegate;
class TLiveQueryModel;

// One statement of an editor window opened as an editable result: a grid over an
// updatable dataset on the window's own session, a navigator, the record position and
// a memo for the current column. Modal while open; the statement and every post run
// off the window thread, with the wait cursor and a way to stop them.
class TLiveQueryForm : public QDialog
{
    Q_OBJECT

public:
    // ASession: the editor window's session, where the statement and its writes run.
    TLiveQueryForm(QWidget *AOwner, std::shared_ptr<db::TSession> ASession);
    ~TLiveQueryForm() override;

    // Opens AStatement before the window shows. The owner takes no input meanwhile; a
    // statement that takes more than a moment shows a window that can stop it. A
    // failure is shown in the open error box and gives false.
    bool Open(const QString &AStatement);

    db::TDataset &Query() const { return *FQuery; }
    // True while the statement, a post, a delete or a refresh runs.
    bool Busy() const { return FBusy; }

    TLiveQueryModel *DataSource = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *DBNavigator1 = nullptr;
    QToolButton *nbFirst = nullptr;
    QToolButton *nbPrior = nullptr;
    QToolButton *nbNext = nullptr;
    QToolButton *nbLast = nullptr;
    QToolButton *nbInsert = nullptr;
    QToolButton *nbDelete = nullptr;
    QToolButton *nbEdit = nullptr;
    QToolButton *nbPost = nullptr;
    QToolButton *nbCancel = nullptr;
    QToolButton *nbRefresh = nullptr;
    QLabel *lbRecNo = nullptr;
    QToolBar *ToolBar = nullptr;
    QToolButton *tbMemo = nullptr;
    QToolButton *tbStop = nullptr;
    QToolButton *tbClose = nullptr;
    QPlainTextEdit *DBMemo = nullptr;
    QSplitter *Splitter = nullptr;
    QTableView *DBGrid = nullptr;
    QMenu *MenuGrid = nullptr;
    QAction *mnCopyRec = nullptr;
    QAction *mnSetNull = nullptr;

public slots:
    void tbMemoClick();
    void tbCloseClick();
    void tbStopClick();
    void mnCopyRecClick();
    void mnSetNullClick();
    void MenuGridPopup();
    void ShowRecNo();
    void ShowMemo();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateNavigator();
    void CreateGrid();
    platform::TKeyTable MakeKeys();
    void QueryAfterOpen();
    void QueryAfterScroll();
    void DBGridColEnter(int AColumn);
    void GridRowChanged(int ARow);

    // Runs a server call of the dataset off the window thread, then applies its reply;
    // AThen follows when it succeeded.
    void Start(const db::TDatasetCall &ACall, std::function<void()> AThen = {});
    // Leaves the current record: posts its change, or drops a new record nothing was
    // typed into, then runs AThen with the record number it would have had.
    void LeaveRecord(std::function<void()> AThen);
    void MoveTo(int ARow);
    void InsertRecord(bool ADuplicate);
    void DeleteRecord();
    void PostRecord(std::function<void()> AThen = {});
    void CancelRecord();
    void EditRecord();
    // The open cell editor of the grid, or null.
    QWidget *CellEditor() const;
    // The open cell editor, if any, hands its value to the dataset; so does the memo.
    void CommitEditors();
    void LoadMemo();
    // Shows the dataset anew, keeping the column widths, with the grid on its record.
    void ReloadGrid();
    // Puts the grid on the current record, in AColumn (-1: the column it is in).
    void SyncGrid(int AColumn = -1);
    void UpdateButtons();
    void ShowError(const QString &AMessage);
    QString ReadOnlyText() const;

    std::shared_ptr<db::TSession> FSession;
    std::unique_ptr<db::TDataset> FQuery;
    TLiveQueryDelegate *FDelegate = nullptr;
    db::TCancelToken FToken;
    QFuture<db::TDatasetReply> FJob;
    std::optional<platform::TWaitCursor> FWait;
    bool FBusy = false;
    bool FCloseWhenDone = false;
    bool FSyncing = false;
    bool FPlaced = false;
    int FMemoColumn = -1;
    platform::TKeyTable Keys;
};
