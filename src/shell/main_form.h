#pragma once

#include "connections/settings.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QTreeView;
class TConnectionForm;
class TEditForm;
class TSchemaForm;
class TServer;
class TServerModel;
class TServerNode;
class TSettingsForm;

// The program's main window: the connection tree on the left, the child windows
// (editors and metadata windows) in the MDI area, the connection and window actions.
// It is the one window that knows every other: it creates them, connects their
// signals, and keeps the tree in step with them. Its sources are split by concern:
// actions and menus (main_form_actions.cpp), connecting (main_form_connect.cpp), the
// connection list and settings (main_form_list.cpp), the child windows, their
// arrangement and the exit (main_form_windows.cpp).
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    // The connection of a node (its own, or its parent's for a window node).
    TServer *GetServer(TServerNode *ANode) const;
    // The metadata window of a connection, or null.
    TSchemaForm *GetSchemaForm(TServer *AServer) const;
    // True when an editor of AServer (of any connection when null) runs a query.
    bool IsActiveQuery(TServer *AServer) const;
    TServer *NewServer(const QString &AName, const QString &AConnectionString,
                       const QString &ALogin, const QString &APassword);
    TEditForm *NewEditor(TServer *AServer, const QString &AFileName, const QString &AText);
    TServerNode *FocusedNode() const;
    void SetFocusedNode(TServerNode *ANode);
    void RunFocusedNode();
    void TuneActions();
    void UpdateEditorColors(TServer *AServer);
    // The text the tree shows for a node.
    QString NodeText(TServerNode *ANode) const;
    // The node of a connection, an editor or a metadata window; null when it has none.
    TServerNode *NodeOf(const TServer *AServer) const;
    TServerNode *NodeOf(const QWidget *AWindow) const;
    // The editor windows of a connection (of every connection when null), in tree order.
    QList<TEditForm *> Editors(TServer *AServer) const;
    // Every top-level connection, in tree order.
    QList<TServer *> Servers() const;

    void LoadSettings();
    void SaveSettings();
    void LoadServers();
    void SaveServers();
    void ShowStatusInfo();
    QString StatusText(int APanel) const;

    QMdiArea *MdiArea() const { return Mdi; }
    QTreeView *ServerVT() const { return Tree; }
    TServerModel *ServerModel() const { return Model; }
    TConnectionForm *ConnectionForm() const { return ConnForm; }
    TSettingsForm *SettingsForm() const { return SetForm; }
    int TreeWidth() const;
    void SetTreeWidth(int AWidth);

    // Handed to every editor window, which reads it for as long as it lives.
    TSettings Settings;

    // ServerActionList
    QAction *actConnect = nullptr;
    QAction *actDisconnect = nullptr;
    QAction *actAddConnection = nullptr;
    QAction *actEditConnection = nullptr;
    QAction *actDeleteConnection = nullptr;
    QAction *actTuneConnection = nullptr;
    // MainActionList
    QAction *actNewEditor = nullptr;
    QAction *actSettings = nullptr;
    QAction *actWindowCascade = nullptr;
    QAction *actWindowTileHorizontal = nullptr;
    QAction *actWindowTileVertical = nullptr;
    QAction *actWindowMinimizeAll = nullptr;
    QAction *actMaximizeAll = nullptr;
    QAction *actExit = nullptr;
    QAction *actCloseAll = nullptr;
    QAction *actOpenFile = nullptr;
    QAction *actSchema = nullptr;
    // Items of the tree's pop-up menu
    QAction *mnCloseEditor = nullptr;
    QAction *mnCloseAllWnd = nullptr;
    QAction *mnSaveServers = nullptr;
    QMenu *MenuServer = nullptr;

public slots:
    void actConnectExecute();
    void actDisconnectExecute();
    void actAddConnectionExecute();
    void actEditConnectionExecute();
    void actDeleteConnectionExecute();
    void actTuneConnectionExecute();
    void actNewEditorExecute();
    void actOpenFileExecute();
    void actSchemaExecute();
    void actSettingsExecute();
    void actWindowCascadeExecute();
    void actWindowTileHorizontalExecute();
    void actWindowTileVerticalExecute();
    void actWindowMinimizeAllExecute();
    void actMaximizeAllExecute();
    void actCloseAllExecute();
    void actExitExecute();
    void mnCloseEditorClick();
    void mnCloseAllWndClick();
    void mnSaveServersClick();
    // Enables the window actions while child windows exist.
    void UpdateWindowActions();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateTree();
    void CreateStatusBar();

    // Opens AServer as TServer's state rules say: integrated sign-in at once, else the
    // stored login, then the login prompt; a failure for good shows the error.
    void ConnectServer(TServer *AServer);
    // Waits at most about five seconds for every running batch; true when none runs.
    bool WaitForQueries();
    // Asks the running batches of AServer (of every connection when null) to stop.
    void StopQueries(TServer *AServer);

    void ServerVTNewText(TServerNode *ANode, const QString &AText);
    void ServerVTFocusChanged(TServerNode *ANode);
    // Focuses a window's node when the user brings the window to the front.
    void WindowActivated(QWidget *AWindow);
    // Removes a closed window's node; when it had the focus, the focus goes to the
    // connection's first editor, else its metadata window, else the connection.
    void WindowClosed(QWidget *AWindow);
    void PlaceChild(QWidget *AWindow);
    void CloseChild(QWidget *AWindow);
    QList<QMdiSubWindow *> RestoreMinimized();
    void TileWindows(Qt::Orientation AOrientation);

    QMdiArea *Mdi = nullptr;
    QTreeView *Tree = nullptr;
    TServerModel *Model = nullptr;
    QSplitter *Splitter = nullptr;
    QWidget *ServerPanel = nullptr;
    QLabel *StatusUser = nullptr;
    QLabel *StatusInfo = nullptr;
    QActionGroup *ServerActionList = nullptr;
    TConnectionForm *ConnForm = nullptr;
    TSettingsForm *SetForm = nullptr;
    bool ServerActionsSuspended = false;
    bool Shown = false;
    bool DeletingNode = false;
    bool InExit = false;
    bool ExitChecked = false;
    // Above 0 while the MDI area activates windows by itself (after a close, while
    // arranging): those activations are no choice of the user's and move no focus.
    int AreaActivating = 0;
    int PendingTreeWidth = 200;
};
