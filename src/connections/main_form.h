#pragma once

#include "settings.h"

#include <QCursor>
#include <QEvent>
#include <QMainWindow>
#include <QStringList>

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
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
class QMdiSubWindow;

// The catalogue-loaded event (1025): posted by a connection's loader thread to the
// main window when its catalogue is read. A server that no longer exists is ignored.
constexpr QEvent::Type WMDataLoaded = QEvent::Type(1025);
class TDataLoadedEvent : public QEvent
{
public:
    explicit TDataLoadedEvent(TServer *AServer, quint64 ASerial = 0)
        : QEvent(WMDataLoaded), Server(AServer), Serial(ASerial)
    {
    }
    TServer *Server;
    // The loader's Serial(); an event of an earlier load (non-zero and not the
    // current loader's) is ignored. Zero: whichever load is current.
    quint64 Serial;
};

// The program's main window: the connection tree on the left, the child windows
// (editors and metadata windows) in the MDI area, the connection and window actions.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    // The connection of a node (its own, or its parent's for a window node).
    TServer *GetServer(TServerNode *ANode) const;
    // The metadata window of a connection, or null.
    TSchemaForm *GetSchemaForm(TServer *Server) const;
    // True when an editor of Server (of any connection when null) runs a query.
    bool IsActiveQuery(TServer *Server) const;
    TServer *NewServer(const QString &AName, const QString &AConnectionString,
                       const QString &ALogin, const QString &APassword);
    TEditForm *NewEditor(TServer *AServer, const QString &AFileName, const QString &AText);
    TServerNode *FocusedNode() const;
    void SetFocusedNode(TServerNode *ANode);
    void RunFocusedNode();
    void TuneActions();
    void DeleteEditorNode(TServerNode *ANode);
    void DeleteSchemaNode(TServerNode *ANode);
    void UpdateEditorColors(TServer *AServer);
    // Repaints a node after its object changed (state, name, loading).
    void RepaintNode(TServerNode *ANode);
    // The text the tree shows for a node.
    QString NodeText(TServerNode *ANode) const;
    // The editor windows of a connection (of every connection when null), in tree order.
    QList<TEditForm *> Editors(TServer *AServer) const;
    // Every top-level connection, in tree order.
    QList<TServer *> Servers() const;
    // True while AServer is one of the tree's connections.
    bool ServerExists(const TServer *AServer) const;

    void LoadSettings();
    void SaveSettings();
    void LoadServers();
    void SaveServers();
    void ShowStatusInfo();
    static QString GetProviderDescr(const QString &Provider);
    QString StatusText(int APanel) const;

    QMdiArea *MdiArea() const { return Mdi; }
    QTreeView *ServerVT() const { return Tree; }
    TServerModel *ServerModel() const { return Model; }
    TConnectionForm *ConnectionForm() const { return ConnForm; }
    TSettingsForm *SettingsForm() const { return SetForm; }
    int TreeWidth() const;
    void SetTreeWidth(int AWidth);

    TSettings Settings;
    QStringList ColorList;
    QStringList HighlighterList;
    // The right-pointing arrow editors show over their left margins.
    QCursor RArrowCursor;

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
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    // Removes a window's node; returns its connection's node when the removed node had
    // the focus (the caller decides where the focus goes), else null.
    TServerNode *RemoveWindowNode(TServerNode *ANode);
    void CreateActions();
    void CreateMenus();
    void CreateTree();
    void WMDataLoadedHandler(TServer *AServer, quint64 ASerial);
    // Waits at most about five seconds for every running batch; true when none runs.
    bool WaitForQueries();
    // Asks the running batches of AServer (of every connection when null) to stop.
    void StopQueries(TServer *AServer);
    void ServerVTNewText(TServerNode *ANode, const QString &AText);
    void ServerVTFocusChanged(TServerNode *ANode);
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
    int PendingTreeWidth = 200;
};

extern TMainForm *MainForm;
