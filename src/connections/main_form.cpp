/*
 * Runs the main window: a tree of saved connections, each with child nodes for its editor and
 * schema windows, beside an MDI area that holds those windows. The constructor builds the actions,
 * tree and menus, then loads settings and the connection list from a platform::TStore. Handlers
 * start from the focused node, map it to its TServer through GetServer, and usually finish with
 * TuneActions, which re-enables the actions and refreshes the status bar. Closing a window removes
 * its node with DeletingNode set. The close box and Exit both pass through actExitExecute, which
 * stops running queries before close() may proceed.
 */
#include "main_form.h"

#include "colors_form.h"
#include "connection_form.h"
#include "db/error.h"
#include "editor/edit_form.h"
#include "icons.h"
#include "metadata/loader.h"
#include "metadata/schema_form.h"
#include "platform/code_editor.h"
#include "platform/store.h"
#include "platform/user.h"
#include "results/result_panel.h"
#include "server.h"
#include "server_delegate.h"
#include "server_model.h"
#include "server_node.h"
#include "server_store.h"
#include "settings_form.h"
#include "status_info.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <unistd.h>

// The global pointer to the form. The constructor sets it, and the destructor clears it only while
// it still points at this form.
TMainForm *MainForm = nullptr;

namespace
{

// The database-wait cursor and the suspended connection actions of a disconnect,
// restored however the disconnect ends.
class TSuspendGuard
{
public:
    // Sets the flag and pushes a wait cursor; the destructor pops that cursor and clears the flag.
    // An early return or an exception in the disconnect therefore still ends the suspension.
    // Override cursors stack, so each guard removes only the one it pushed.
    explicit TSuspendGuard(bool &AFlag) : Flag(AFlag)
    {
        Flag = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TSuspendGuard()
    {
        QApplication::restoreOverrideCursor();
        Flag = false;
    }

private:
    bool &Flag;
};

// Returns null for a null node, a node of another kind, or a window that is not a TEditForm.
// SchemaOf below does the same for schema nodes.
TEditForm *EditorOf(const TServerNode *ANode)
{
    return ANode && ANode->Kind() == nkEditor ? qobject_cast<TEditForm *>(ANode->Window())
                                              : nullptr;
}

TSchemaForm *SchemaOf(const TServerNode *ANode)
{
    return ANode && ANode->Kind() == nkSchema ? qobject_cast<TSchemaForm *>(ANode->Window())
                                              : nullptr;
}

// The connection tree: a tree view that tells whether a node is being renamed, so
// that Enter ending a rename does not also run the node.
class TServerTreeView : public QTreeView
{
public:
    // state() is protected in QAbstractItemView, so this subclass exposes the editing check.
    // eventFilter reaches it by casting Tree.
    bool Editing() const { return state() == EditingState; }
};

// Shows a failure that reached a handler, as the application's default error report.
void ShowError(QWidget *AParent, const QString &AText)
{
    QMessageBox::critical(AParent, QStringLiteral("Kestrova"), AText);
}

} // namespace

TMainForm::TMainForm(QWidget *AParent) : QMainWindow(AParent)
{
    MainForm = this;
    setWindowTitle(QStringLiteral("Kestrova"));
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(MainImage(miConnect));
    resize(1100, 720);
    // Centres the window on the primary screen's free area. This step is skipped when there is no
    // primary screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ColorList = {QStringLiteral("COLOR_DEFAULT=Default"),
                 QStringLiteral("COLOR_CLASSIC=Classic"),
                 QStringLiteral("COLOR_BLUE=Blue"),
                 QStringLiteral("COLOR_MONOKAI=Monokai"),
                 QStringLiteral("COLOR_OCEAN=Ocean"),
                 QStringLiteral("COLOR_PURPLE=Purple"),
                 QStringLiteral("COLOR_TWILIGHT=Twilight"),
                 QStringLiteral("Color_Visual_Studio=Visual Studio")};
    HighlighterList = {QStringLiteral("SQL_STANDART=SQL - Standard"),
                       QStringLiteral("SQL_MSSQL=SQL - MSSQL"),
                       QStringLiteral("SQL_SYBASE=SQL - Sybase"),
                       QStringLiteral("SQL_ORACLE=SQL - Oracle"),
                       QStringLiteral("SQL_POSTGRESQL=SQL - PostgreSQL"),
                       QStringLiteral("SQL_FIREBIRD=SQL - Firebird"),
                       QStringLiteral("SQL_SQLITE=SQL - SQLite")};
    // The hotspot (15,0) is the tip of the arrow in the 16-pixel pixmap.
    RArrowCursor = QCursor(RightArrowPixmap(), 15, 0);

    // The actions must exist before CreateMenus, which lists them. CreateTree must run before the
    // splitter below takes ServerPanel.
    CreateActions();
    CreateTree();
    CreateMenus();

    Mdi = new QMdiArea;
    Mdi->setObjectName(QStringLiteral("MdiArea"));
    Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window-arrangement actions are re-enabled or disabled each time the active subwindow
    // changes.
    connect(Mdi, &QMdiArea::subWindowActivated, this, &TMainForm::UpdateWindowActions);

    Splitter = new QSplitter(Qt::Horizontal);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(ServerPanel);
    Splitter->addWidget(Mdi);
    // Only the MDI side grows when the window is resized, so the tree keeps its width.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);
    setCentralWidget(Splitter);
    // Before the window is shown the splitter has no real width. SetTreeWidth therefore also
    // stores the width in PendingTreeWidth, and showEvent applies it again.
    SetTreeWidth(200);

    StatusUser = new QLabel;
    StatusUser->setObjectName(QStringLiteral("StatusUser"));
    StatusUser->setFixedWidth(250);
    StatusUser->setStyleSheet(
        QStringLiteral("QLabel { font-weight: bold; color: #000080; padding-left: 2px; }"));
    StatusInfo = new QLabel;
    StatusInfo->setObjectName(QStringLiteral("StatusInfo"));
    statusBar()->addWidget(StatusUser);
    statusBar()->addWidget(StatusInfo, 1);
    // The status bar is at least 19 pixels high, and taller if its contents need it.
    statusBar()->setFixedHeight(qMax(19, statusBar()->sizeHint().height()));
    statusBar()->setSizeGripEnabled(true);

    ConnForm = new TConnectionForm(this);
    SetForm = new TSettingsForm(this);

    // Settings may replace the tree width. LoadServers relies on ColorList and HighlighterList,
    // which were filled above.
    LoadSettings();
    LoadServers();
    StatusUser->setText(platform::GetUserAtDomain());
    UpdateWindowActions();
}

TMainForm::~TMainForm()
{
    // Windows first, while the tree they remove their nodes from still exists.
    for (QMdiSubWindow *window : Mdi->subWindowList())
        delete window;
    // The MDI windows are already deleted at this point, so whatever Editors still finds are
    // editors outside the MDI area.
    for (TEditForm *editor : Editors(nullptr))
        delete editor;
    // If SaveSettings throws, SaveServers is skipped. Either failure is reported, and the teardown
    // goes on.
    try {
        SaveSettings();
        SaveServers();
    } catch (const platform::TStoreError &error) {
        ShowError(nullptr, error.Message());
    }
    // After the windows are gone, the model's connection entries are emptied.
    Model->Clear(); // frees every TServer: loaders stop, connections close
    // The global is cleared only if it still refers to this form.
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::CreateActions()
{
    ServerActionList = new QActionGroup(this);
    // The group only collects the connection actions; the None policy keeps it from making them
    // exclusive.
    ServerActionList->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    // Creates each action with its cached icon, an object name for lookup and a tooltip. A
    // shortcut is made application-wide, so it also works while the focus is in an MDI child or an
    // editor outside the main window.
    auto make = [this](QAction *&AAction, const char *AName, const QString &ACaption,
                       const QString &AHint, TMainImage AImage, const QKeySequence &AShortcut,
                       void (TMainForm::*AHandler)(), bool AServerList) {
        AAction = new QAction(MainImage(AImage), ACaption, this);
        AAction->setObjectName(QLatin1String(AName));
        AAction->setToolTip(AHint);
        if (!AShortcut.isEmpty()) {
            AAction->setShortcut(AShortcut);
            AAction->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(AAction, &QAction::triggered, this, AHandler);
        if (AServerList)
            ServerActionList->addAction(AAction);
        // A shortcut only works once its action belongs to a widget, so every action is added to
        // the form, even if it appears on no visible menu.
        addAction(AAction);
    };
    // An empty sequence means no shortcut, and make then leaves the shortcut context untouched.
    const QKeySequence none;
    make(actConnect, "actConnect", QStringLiteral("Подключить"), QStringLiteral("Подключить"),
         miConnect, none, &TMainForm::actConnectExecute, true);
    make(actDisconnect, "actDisconnect", QStringLiteral("Отключить"), QStringLiteral("Отключить"),
         miDisconnect, none, &TMainForm::actDisconnectExecute, true);
    make(actAddConnection, "actAddConnection", QStringLiteral("Добавить"),
         QStringLiteral("Добавить подключение"), miAddConnection,
         QKeySequence(Qt::CTRL | Qt::Key_D), &TMainForm::actAddConnectionExecute, true);
    make(actEditConnection, "actEditConnection", QStringLiteral("Изменить"),
         QStringLiteral("Изменить подключение"), miEditConnection, QKeySequence(Qt::Key_F2),
         &TMainForm::actEditConnectionExecute, true);
    make(actDeleteConnection, "actDeleteConnection", QStringLiteral("Удалить"),
         QStringLiteral("Удалить подключение"), miDeleteConnection, none,
         &TMainForm::actDeleteConnectionExecute, true);
    make(actTuneConnection, "actTuneConnection", QStringLiteral("Настроить"),
         QStringLiteral("Настроить подключение"), miTuneConnection, none,
         &TMainForm::actTuneConnectionExecute, true);
    make(actNewEditor, "actNewEditor", QStringLiteral("Новый запрос"),
         QStringLiteral("Новое окно запроса"), miNewEditor, QKeySequence(Qt::CTRL | Qt::Key_N),
         &TMainForm::actNewEditorExecute, false);
    make(actSettings, "actSettings", QStringLiteral("Настройки"), QStringLiteral("Настройки"),
         miSettings, none, &TMainForm::actSettingsExecute, false);
    make(actWindowCascade, "actWindowCascade", QStringLiteral("Каскадом"),
         QStringLiteral("Каскадом"), miCascade, none, &TMainForm::actWindowCascadeExecute, false);
    make(actWindowTileHorizontal, "actWindowTileHorizontal", QStringLiteral("Горизонтально"),
         QStringLiteral("Горизонтально"), miTileHorizontal, none,
         &TMainForm::actWindowTileHorizontalExecute, false);
    make(actWindowTileVertical, "actWindowTileVertical", QStringLiteral("Вертикально"),
         QStringLiteral("Вертикально"), miTileVertical, none,
         &TMainForm::actWindowTileVerticalExecute, false);
    make(actWindowMinimizeAll, "actWindowMinimizeAll", QStringLiteral("Свернуть все"),
         QStringLiteral("Свернуть все"), miMinimizeAll, none,
         &TMainForm::actWindowMinimizeAllExecute, false);
    make(actMaximizeAll, "actMaximizeAll", QStringLiteral("Развернуть все"),
         QStringLiteral("Развернуть все"), miMaximizeAll, none, &TMainForm::actMaximizeAllExecute,
         false);
    make(actExit, "actExit", QStringLiteral("Выход"), QStringLiteral("Выход"), miExit,
         QKeySequence(Qt::ALT | Qt::Key_F4), &TMainForm::actExitExecute, false);
    make(actCloseAll, "actCloseAll", QStringLiteral("Закрыть все"), QStringLiteral("Закрыть все"),
         miCloseAll, none, &TMainForm::actCloseAllExecute, false);
    make(actOpenFile, "actOpenFile", QStringLiteral("Открыть файл"), QStringLiteral("Открыть файл"),
         miOpenFile, QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::actOpenFileExecute, false);
    make(actSchema, "actSchema", QStringLiteral("Метаданные"), QStringLiteral("Метаданные"),
         miSchema, QKeySequence(Qt::CTRL | Qt::Key_M), &TMainForm::actSchemaExecute, false);

    // The caption shows Ctrl+F4 after a tab; no shortcut is attached by it.
    mnCloseEditor = new QAction(QStringLiteral("Закрыть окно\tCtrl+F4"), this);
    mnCloseEditor->setObjectName(QStringLiteral("mnCloseEditor"));
    connect(mnCloseEditor, &QAction::triggered, this, &TMainForm::mnCloseEditorClick);
    mnCloseAllWnd = new QAction(QStringLiteral("Закрыть все окна"), this);
    mnCloseAllWnd->setObjectName(QStringLiteral("mnCloseAllWnd"));
    connect(mnCloseAllWnd, &QAction::triggered, this, &TMainForm::mnCloseAllWndClick);
    mnSaveServers = new QAction(QStringLiteral("Сохранить список"), this);
    mnSaveServers->setObjectName(QStringLiteral("mnSaveServers"));
    // Starts disabled. Handlers that change the list or a connection enable it, and SaveServers
    // disables it again.
    mnSaveServers->setEnabled(false);
    connect(mnSaveServers, &QAction::triggered, this, &TMainForm::mnSaveServersClick);

    // The arrangement actions start disabled. The constructor's UpdateWindowActions enables them
    // once a subwindow exists.
    for (QAction *action : {actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                            actWindowMinimizeAll, actMaximizeAll, actCloseAll})
        action->setEnabled(false);
}

void TMainForm::CreateMenus()
{
    QMenu *connections = menuBar()->addMenu(QStringLiteral("Подключение"));
    connections->setObjectName(QStringLiteral("MenuConnection"));
    connections->addActions({actNewEditor, actOpenFile, actSchema});
    connections->addSeparator();
    connections->addActions({actConnect, actDisconnect, actAddConnection, actEditConnection,
                             actTuneConnection, actDeleteConnection});
    connections->addSeparator();
    connections->addAction(actExit);

    QMenu *view = menuBar()->addMenu(QStringLiteral("Вид"));
    view->setObjectName(QStringLiteral("MenuView"));
    view->addActions({actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                      actWindowMinimizeAll, actMaximizeAll, actCloseAll});
    view->addSeparator();
    view->addAction(actSettings);

    MenuServer = new QMenu(this);
    MenuServer->setObjectName(QStringLiteral("MenuServer"));
    MenuServer->addActions({mnCloseEditor, actNewEditor, actSchema, mnCloseAllWnd});
    MenuServer->addSeparator();
    MenuServer->addActions({actConnect, actDisconnect, actEditConnection, actTuneConnection,
                            actAddConnection, actDeleteConnection});
    MenuServer->addSeparator();
    MenuServer->addAction(mnSaveServers);
    // The default action is shown in bold in the pop-up menu.
    MenuServer->setDefaultAction(actConnect);

    QToolBar *toolBar = addToolBar(QStringLiteral("MainToolBar"));
    toolBar->setObjectName(QStringLiteral("MainToolBar"));
    toolBar->setIconSize(QSize(32, 32));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setMovable(false);
    // Each spacer is a fixed 12x38 blank widget that separates groups of toolbar buttons.
    auto spacer = [toolBar] {
        auto *blank = new QWidget;
        blank->setFixedSize(12, 38);
        toolBar->addWidget(blank);
    };
    toolBar->addActions({actConnect, actDisconnect, actAddConnection, actEditConnection,
                         actTuneConnection, actDeleteConnection});
    spacer();
    toolBar->addActions({actNewEditor, actOpenFile, actSchema});
    spacer();
    toolBar->addActions({actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                         actWindowMinimizeAll, actMaximizeAll});
    spacer();
    toolBar->addAction(actSettings);
    spacer();
    toolBar->addAction(actExit);
    // Only actions with an icon get the fixed 39x38 button. The spacers' widget actions have no
    // icon, so they keep their 12-pixel width.
    for (QAction *action : toolBar->actions())
        if (QWidget *button = toolBar->widgetForAction(action); button && !action->icon().isNull())
            button->setFixedSize(39, 38);
}

void TMainForm::CreateTree()
{
    ServerPanel = new QWidget;
    ServerPanel->setObjectName(QStringLiteral("ServerPanel"));
    auto *layout = new QVBoxLayout(ServerPanel);
    layout->setContentsMargins(0, 0, 0, 0);

    Model = new TServerModel(this);
    // The model asks the form for each node's text through this callback, so the text follows the
    // current server and editor state.
    Model->NodeText = [this](TServerNode *ANode) { return NodeText(ANode); };
    // Only an editor node whose editor has no file name can be renamed in place. Any other node,
    // including a connection, returns false.
    Model->CanRename = [](TServerNode *ANode) {
        const TEditForm *editor = EditorOf(ANode);
        return editor && editor->FileName.isEmpty();
    };
    // A finished in-place rename arrives here with the new text.
    connect(Model, &TServerModel::NodeRenamed, this, &TMainForm::ServerVTNewText);

    Tree = new TServerTreeView;
    Tree->setObjectName(QStringLiteral("ServerVT"));
    Tree->setModel(Model);
    Tree->setItemDelegate(new TServerDelegate(Tree));
    Tree->setHeaderHidden(true);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    Tree->setFont(font);
    Tree->setIconSize(QSize(18, 18));
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setAllColumnsShowFocus(true);
    Tree->setRootIsDecorated(true);
    Tree->setUniformRowHeights(true);
    // Renaming starts with a click on a row that is already selected.
    Tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    Tree->setDragEnabled(true);
    Tree->setAcceptDrops(true);
    Tree->setDropIndicatorShown(true);
    // Drag and drop only moves nodes within this tree; nothing can be dropped in from outside.
    Tree->setDragDropMode(QAbstractItemView::InternalMove);
    Tree->setDefaultDropAction(Qt::MoveAction);
    Tree->setAutoExpandDelay(700);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree->setMouseTracking(true);
    // Both the tree and its viewport are filtered: key presses go to the tree itself, and mouse
    // presses go to the viewport.
    Tree->installEventFilter(this);
    Tree->viewport()->installEventFilter(this);
    // A right click on a row makes it current before the menu opens. A click on empty space leaves
    // the current node unchanged, and the menu acts on that node.
    connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        const QModelIndex index = Tree->indexAt(APos);
        if (index.isValid())
            Tree->setCurrentIndex(index);
        MenuServer->popup(Tree->viewport()->mapToGlobal(APos));
    });
    // A double-click runs the row only when it is the focused node.
    connect(Tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &AIndex) {
        if (Model->NodeOf(AIndex) == FocusedNode())
            RunFocusedNode();
    });
    // A change of current row raises that node's window, and a change of selection re-tunes the
    // actions.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &ACurrent) { ServerVTFocusChanged(Model->NodeOf(ACurrent)); });
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { TuneActions(); });
    layout->addWidget(Tree);
}

bool TMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Enter or Return with no modifier other than the keypad flag runs the focused node, and the
    // key is swallowed. During a rename the key is let through, so it commits the name instead.
    if (AWatched == Tree && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            !static_cast<TServerTreeView *>(Tree)->Editing()) {
            RunFocusedNode();
            return true;
        }
    }
    if (AWatched == Tree->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        // A right click focuses the node under the mouse, so the pop-up acts on it.
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (mouse->button() == Qt::RightButton) {
            // Only the right button moves focus. The event is still passed on afterwards, so the
            // tree handles the press as usual.
            const QModelIndex index = Tree->indexAt(mouse->position().toPoint());
            if (index.isValid())
                Tree->setCurrentIndex(index);
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- tree texts and nodes

QString TMainForm::NodeText(TServerNode *ANode) const
{
    switch (TServerNode::KindOf(ANode)) {
    case nkConnection:
        // A connection with no name shows a placeholder instead of an empty row.
        return ANode->Server()->Name.isEmpty() ? QStringLiteral("<не указано>")
                                               : ANode->Server()->Name;
    case nkEditor:
        // An editor with a file shows the file's name without its path; any other editor shows its
        // NodeName.
        if (const TEditForm *editor = EditorOf(ANode))
            return editor->FileName.isEmpty() ? editor->NodeName
                                              : QFileInfo(editor->FileName).fileName();
        return {};
    case nkSchema:
        return QStringLiteral("Метаданные");
    default:
        return {};
    }
}

TServer *TMainForm::GetServer(TServerNode *ANode) const
{
    switch (TServerNode::KindOf(ANode)) {
    case nkConnection:
        return ANode->Server();
    case nkEditor:
    case nkSchema:
        // A window node takes its server from its parent connection node, or null if it has no
        // parent.
        return ANode->Parent() ? ANode->Parent()->Server() : nullptr;
    default:
        return nullptr;
    }
}

TSchemaForm *TMainForm::GetSchemaForm(TServer *Server) const
{
    if (!Server || !Server->Node)
        return nullptr;
    // Only the connection's first child is checked. A schema window exists only when that child is
    // a schema node, which is the same position actSchemaExecute checks.
    return SchemaOf(Server->Node->FirstChild());
}

QList<TEditForm *> TMainForm::Editors(TServer *AServer) const
{
    // A null AServer collects the editors of every connection. The result follows the tree's
    // order, connection by connection.
    QList<TEditForm *> result;
    for (int i = 0; i < Model->ConnectionCount(); ++i) {
        TServerNode *connection = Model->Connection(i);
        if (AServer && connection->Server() != AServer)
            continue;
        for (int j = 0; j < connection->ChildCount(); ++j)
            if (TEditForm *editor = EditorOf(connection->Child(j)))
                result << editor;
    }
    return result;
}

// A connection counts as busy while any of its editors reports a process. A null Server checks
// every connection.
bool TMainForm::IsActiveQuery(TServer *Server) const
{
    for (TEditForm *editor : Editors(Server))
        if (editor->Process())
            return true;
    return false;
}

QList<TServer *> TMainForm::Servers() const
{
    QList<TServer *> result;
    for (int i = 0; i < Model->ConnectionCount(); ++i)
        result << Model->Connection(i)->Server();
    return result;
}

bool TMainForm::ServerExists(const TServer *AServer) const
{
    for (int i = 0; i < Model->ConnectionCount(); ++i)
        if (Model->Connection(i)->Server() == AServer)
            return true;
    return false;
}

TServerNode *TMainForm::FocusedNode() const
{
    return Model->NodeOf(Tree->currentIndex());
}

void TMainForm::SetFocusedNode(TServerNode *ANode)
{
    // With a null node, both the selection and the current index are cleared, and the actions are
    // re-tuned.
    if (!ANode) {
        Tree->selectionModel()->clear();
        TuneActions();
        return;
    }
    // A node remembered before a dialog may have gone meanwhile (its window closed).
    if (!Model->Contains(ANode))
        return;
    const QModelIndex index = Model->IndexOf(ANode);
    // Moving the current index emits currentChanged, which runs ServerVTFocusChanged and raises
    // the node's window.
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

void TMainForm::RepaintNode(TServerNode *ANode)
{
    Model->NodeChanged(ANode);
}

TServer *TMainForm::NewServer(const QString &AName, const QString &AConnectionString,
                              const QString &ALogin, const QString &APassword)
{
    // The model takes ownership of the server. The raw pointer returned is only valid until its
    // node is deleted or the model is cleared.
    auto server = std::make_unique<TServer>();
    server->Name = AName;
    server->ConnectionString = AConnectionString;
    server->Login = ALogin;
    server->Password = APassword;
    TServer *result = server.get();
    Model->AddConnection(std::move(server));
    return result;
}

void TMainForm::ServerVTNewText(TServerNode *ANode, const QString &AText)
{
    // An empty name is ignored, and the old text stays.
    if (AText.isEmpty())
        return;
    // Renaming a connection stores the new name, rebuilds each of its editors' captions and
    // retitles its schema window.
    if (ANode->Kind() == nkConnection) {
        TServer *server = ANode->Server();
        server->Name = AText;
        for (TEditForm *editor : Editors(server))
            editor->MakeCaption();
        if (TSchemaForm *schema = GetSchemaForm(server))
            schema->setWindowTitle(AText + QStringLiteral(" [Метаданные]"));
        ShowStatusInfo();
    } else if (TEditForm *editor = EditorOf(ANode)) {
        editor->NodeName = AText;
        editor->MakeCaption();
    }
    RepaintNode(ANode);
}

void TMainForm::ServerVTFocusChanged(TServerNode *ANode)
{
    // Nothing happens before the form is shown, or while a node is being deleted. The focus change
    // caused by removing a window's node therefore brings no other window forward.
    if (!isVisible() || DeletingNode)
        return;
    QWidget *window = ANode && ANode->Kind() != nkConnection ? ANode->Window() : nullptr;
    if (!window)
        return;
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    // frame is the MDI subwindow when the window sits in the area, or the window itself otherwise.
    QWidget *frame = sub ? static_cast<QWidget *>(sub) : window;
    if (frame->isMinimized())
        frame->showNormal();
    frame->show();
    frame->raise();
    if (sub) {
        Mdi->setActiveSubWindow(sub);
        // Focus goes back to the tree, so keyboard navigation of the tree continues after the
        // subwindow is activated.
        Tree->setFocus();
    } else if (ANode->Kind() == nkSchema) {
        Tree->setFocus();
    } else {
        // An editor outside the MDI area is activated and takes the focus.
        window->activateWindow();
    }
}

void TMainForm::RunFocusedNode()
{
    TServerNode *node = FocusedNode();
    switch (TServerNode::KindOf(node)) {
    case nkEditor:
        if (TEditForm *editor = EditorOf(node)) {
            if (auto *sub = qobject_cast<QMdiSubWindow *>(editor->parentWidget()))
                Mdi->setActiveSubWindow(sub);
            else
                editor->activateWindow();
            if (editor->Editor)
                editor->Editor->SetFocusToText();
        }
        break;
    case nkSchema:
        if (QWidget *window = node->Window()) {
            if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
                Mdi->setActiveSubWindow(sub);
            window->setFocus();
        }
        break;
    case nkConnection:
        // The state is tested again after the connect attempt. If the connect did not succeed, no
        // editor is opened.
        if (node->Server()->State != stConnected)
            actConnect->trigger();
        if (node->Server()->State == stConnected)
            actNewEditor->trigger();
        break;
    default:
        break;
    }
}

void TMainForm::TuneActions()
{
    TServerNode *node = FocusedNode();
    TServer *server = GetServer(node);
    const TNodeKind kind = TServerNode::KindOf(node);
    const bool connected = server && server->State == stConnected;
    const bool hasServer = server != nullptr;
    const bool isConnection = kind == nkConnection;
    // Delete and edit both need a connection node that is not connected and has no windows open.
    actDeleteConnection->setEnabled(isConnection && !connected && node->ChildCount() == 0);
    actEditConnection->setEnabled(actDeleteConnection->isEnabled());
    actDisconnect->setEnabled(connected);
    actConnect->setEnabled(hasServer && !connected);
    actTuneConnection->setEnabled(hasServer);
    actNewEditor->setEnabled(hasServer);
    actOpenFile->setEnabled(hasServer);
    // Schema is allowed when no load is running and either a schema window already exists or the
    // server is connected.
    actSchema->setEnabled(hasServer && !server->InLoading &&
                          (GetSchemaForm(server) != nullptr || connected));
    mnCloseEditor->setEnabled(kind == nkEditor || kind == nkSchema);
    mnCloseAllWnd->setEnabled(isConnection && node->ChildCount() > 0);
    actAddConnection->setEnabled(true);
    ShowStatusInfo();
}

// ---------------------------------------------------------------- windows

TEditForm *TMainForm::NewEditor(TServer *AServer, const QString &AFileName, const QString &AText)
{
    if (!AServer || !AServer->Node)
        return nullptr;
    TServerNode *parent = AServer->Node;
    // A new editor gets one more than the highest number among the connection's editors. Editors 1
    // and 3 give 4; with no editors the new one is 1.
    int number = 1;
    for (int i = 0; i < parent->ChildCount(); ++i)
        if (const TEditForm *editor = EditorOf(parent->Child(i)))
            number = qMax(number, editor->Number() + 1);
    // The node is created empty because the form's constructor takes the node. SetWindow attaches
    // the form once it exists.
    TServerNode *node = Model->AddWindow(parent, nkEditor, nullptr);
    auto *editor = new TEditForm(this, AServer, node, AFileName, number);
    Model->SetWindow(node, editor);
    // PlaceChild puts the form into the MDI area unless the form already placed itself.
    PlaceChild(editor);
    Tree->expand(Model->IndexOf(parent));
    SetFocusedNode(node);
    if (editor->Editor) {
        // Any initial text is inserted at the selection of the new, empty editor.
        if (!AText.isEmpty())
            editor->Editor->ReplaceSelection(AText);
        editor->Editor->SetFocusToText();
    }
    UpdateWindowActions();
    return editor;
}

void TMainForm::PlaceChild(QWidget *AWindow)
{
    // A window that did not put itself into the MDI area or onto the desktop goes
    // into the MDI area.
    if (!qobject_cast<QMdiSubWindow *>(AWindow->parentWidget()) && !AWindow->isWindow()) {
        QMdiSubWindow *sub = Mdi->addSubWindow(AWindow);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose deletes the subwindow, and the form inside it, on close. The destroyed
        // connection also removes an empty subwindow when the form is deleted some other way.
        connect(AWindow, &QObject::destroyed, sub, &QObject::deleteLater);
        // Most of the client area, so that text and results have room from the start,
        // each new window a step down and right of the last one, and never placed
        // partly outside the area (the area's own placement picks a free spot for the
        // size the window had before, which can push it off the edge).
        const QSize area = Mdi->viewport()->size();
        // The window takes 85% of the viewport but is at least 480x320. A 1000x600 area gives
        // 850x510, and a 400x300 area gives 480x320, which is then placed at 0,0.
        sub->resize(qMax(area.width() * 85 / 100, 480), qMax(area.height() * 85 / 100, 320));
        // The offset cycles through six positions 24 units apart. The first window is at 0, the
        // sixth at 120 and the seventh back at 0. qBound keeps the window inside the area, or at 0
        // if it is larger than the area.
        const int step = 24 * ((Mdi->subWindowList().size() - 1) % 6);
        sub->move(qBound(0, step, qMax(0, area.width() - sub->width())),
                  qBound(0, step, qMax(0, area.height() - sub->height())));
    }
    // A window in the area, whether placed here or by itself, is shown and made active.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(AWindow->parentWidget())) {
        sub->show();
        Mdi->setActiveSubWindow(sub);
    }
    AWindow->show();
}

void TMainForm::actNewEditorExecute()
{
    if (TServer *server = GetServer(FocusedNode()))
        NewEditor(server, {}, {});
}

void TMainForm::actOpenFileExecute()
{
    TServer *server = GetServer(FocusedNode());
    if (!server)
        return;
    // The dialog's title is the connection's name, and the SQL filter is offered first.
    QFileDialog dialog(this, server->Name, QString(),
                       QStringLiteral("Файлы SQL (*.sql);;Все файлы (*)"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // A cancelled dialog, or one with no file chosen, leaves everything as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    NewEditor(server, dialog.selectedFiles().first(), {});
}

void TMainForm::actSchemaExecute()
{
    TServer *server = GetServer(FocusedNode());
    if (!server)
        return;
    TServerNode *parent = server->Node;
    // There is at most one schema window per connection, found as the first child. It is created
    // only when the first child is not a schema node.
    TServerNode *node = parent->FirstChild();
    if (TServerNode::KindOf(node) != nkSchema) {
        node = Model->AddWindow(parent, nkSchema, nullptr);
        auto *schema = new TSchemaForm(this, server, node);
        Model->SetWindow(node, schema);
        schema->setWindowTitle(server->Name + QStringLiteral(" [Метаданные]"));
        PlaceChild(schema);
        Tree->expand(Model->IndexOf(parent));
        UpdateWindowActions();
    }
    SetFocusedNode(node);
    // Called directly because SetFocusedNode raises nothing when the node is already current. This
    // brings an existing schema window forward too.
    ServerVTFocusChanged(node);
}

void TMainForm::mnCloseEditorClick()
{
    TServerNode *node = FocusedNode();
    // An editor whose query is still running refuses to close, and a warning is shown instead.
    if (TEditForm *editor = EditorOf(node); editor && editor->Process()) {
        QMessageBox::warning(this, QStringLiteral("Kestrova"),
                             QStringLiteral("Нельзя закрыть окно, пока не остановлен запрос."));
        return;
    }
    const TNodeKind kind = TServerNode::KindOf(node);
    if ((kind == nkEditor || kind == nkSchema) && node->Window())
        CloseChild(node->Window());
}

void TMainForm::CloseChild(QWidget *AWindow)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(AWindow->parentWidget()))
        sub->close();
    else
        AWindow->close();
}

void TMainForm::mnCloseAllWndClick()
{
    TServerNode *node = FocusedNode();
    if (TServerNode::KindOf(node) != nkConnection)
        return;
    // Posted, so each window closes later on its own terms, as if the user closed it.
    QList<QPointer<QWidget>> windows;
    // Each QPointer becomes null if its window is destroyed before the queued call runs, and the
    // call skips such windows. Nodes with no window are skipped the same way.
    for (int i = 0; i < node->ChildCount(); ++i)
        windows << node->Child(i)->Window();
    QMetaObject::invokeMethod(
        this,
        [this, windows] {
            for (const QPointer<QWidget> &window : windows)
                if (window)
                    CloseChild(window);
        },
        Qt::QueuedConnection);
}

TServerNode *TMainForm::RemoveWindowNode(TServerNode *ANode)
{
    TServerNode *parent = ANode->Parent();
    const bool wasFocused = FocusedNode() == ANode;
    // DeletingNode is raised around the removal, so the focus change that the model causes is
    // ignored by ServerVTFocusChanged.
    DeletingNode = true;
    Model->DeleteNode(ANode);
    DeletingNode = false;
    // The parent is returned only when the removed node had the focus, so callers move the focus
    // only in that case.
    return wasFocused ? parent : nullptr;
}

void TMainForm::DeleteEditorNode(TServerNode *ANode)
{
    if (!ANode)
        return;
    // With no windows left, focus goes to the connection; with one left, to that child. Otherwise
    // it goes to the first editor, skipping a schema node at index 0: children [schema, editor,
    // editor] focus index 1.
    if (TServerNode *parent = RemoveWindowNode(ANode)) {
        if (parent->ChildCount() == 0)
            SetFocusedNode(parent);
        else if (parent->ChildCount() == 1)
            SetFocusedNode(parent->Child(0));
        else
            SetFocusedNode(parent->Child(parent->Child(0)->Kind() == nkSchema ? 1 : 0));
    }
    TuneActions();
    UpdateWindowActions();
}

void TMainForm::DeleteSchemaNode(TServerNode *ANode)
{
    if (!ANode)
        return;
    // After a schema window closes, focus goes to the first remaining child, or to the connection
    // if there is none.
    if (TServerNode *parent = RemoveWindowNode(ANode))
        SetFocusedNode(parent->ChildCount() > 0 ? parent->Child(0) : parent);
    TuneActions();
    UpdateWindowActions();
}

void TMainForm::UpdateEditorColors(TServer *AServer)
{
    for (TEditForm *editor : Editors(AServer))
        if (editor->Editor)
            TEditForm::CustomizeEditor(editor->Editor, AServer->EditorSettings);
}

// ---------------------------------------------------------------- connecting

void TMainForm::actConnectExecute()
{
    // While a disconnect is waiting, connect, add, edit, delete and tune all return at once.
    if (ServerActionsSuspended)
        return;
    TServerNode *focused = FocusedNode();
    TServer *server = GetServer(focused);
    if (!server || server->State == stConnected)
        return;
    // An existing schema tree is cleared before connecting, and WMDataLoadedHandler rebuilds it.
    if (TSchemaForm *schema = GetSchemaForm(server))
        schema->ClearTree();
    server->Connect();
    // When the load reports it is done, WMDataLoadedHandler clears InLoading, drops the loader and
    // rebuilds the schema tree.
    server->LoadData();
    RepaintNode(server->Node);
    for (TEditForm *editor : Editors(server))
        editor->OnConnect();
    // The node that was focused before connecting is focused again.
    SetFocusedNode(focused);
    TuneActions();
}

void TMainForm::actDisconnectExecute()
{
    if (ServerActionsSuspended)
        return;
    TServer *server = GetServer(FocusedNode());
    if (!server || server->State != stConnected)
        return;
    try {
        TSuspendGuard suspend(ServerActionsSuspended);
        if (TSchemaForm *schema = GetSchemaForm(server))
            schema->MarkStale();
        server->Loader.reset(); // stops the loader and waits for it
        // Running queries are asked to stop, then given about five seconds to finish while events
        // keep flowing.
        if (IsActiveQuery(server)) {
            StopQueries(server);
            WaitForQueries();
        }
        // The window could have been told to close during the wait.
        if (!ServerExists(server))
            return;
        // The connection is closed only after the loader and the queries are dealt with, and only
        // while the server still exists.
        server->Connection->Close();
    } catch (const std::exception &error) {
        // The guard is already destroyed when this handler runs, so the cursor is restored before
        // the message appears. A db::TError shows its own message, and any other exception shows
        // what(). The state stays connected.
        const auto *dbError = dynamic_cast<const db::TError *>(&error);
        ShowError(this, dbError ? dbError->Message() : QString::fromUtf8(error.what()));
        return;
    }
    // The state and the editors change only after the close succeeded.
    server->State = stDisconnected;
    for (TEditForm *editor : Editors(server))
        editor->OnConnect();
    RepaintNode(server->Node);
    TuneActions();
}

void TMainForm::StopQueries(TServer *AServer)
{
    for (TEditForm *editor : Editors(AServer))
        if (editor->Process() && editor->Results)
            editor->Results->Stop();
}

// Returns true as soon as no editor anywhere is running a query, or false if one still is after
// about five seconds.
bool TMainForm::WaitForQueries()
{
    // At most five rounds of a second; the event loop keeps running, so the work the
    // batch threads hand to this thread is done meanwhile.
    for (int round = 0; round < 5; ++round) {
        // Pending events are processed first, so completions already queued count before the first
        // check.
        QCoreApplication::processEvents();
        if (!IsActiveQuery(nullptr))
            return true;
        QElapsedTimer timer;
        timer.start();
        // Each pass processes events for at most 50 ms, then checks again until the round's second
        // is over.
        while (timer.elapsed() < 1000 && IsActiveQuery(nullptr))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return !IsActiveQuery(nullptr);
}

bool TMainForm::event(QEvent *AEvent)
{
    // The data-loaded event carries the server and the serial of the load that posted it.
    if (AEvent->type() == WMDataLoaded) {
        const auto *loaded = static_cast<TDataLoadedEvent *>(AEvent);
        WMDataLoadedHandler(loaded->Server, loaded->Serial);
        return true;
    }
    return QMainWindow::event(AEvent);
}

void TMainForm::WMDataLoadedHandler(TServer *AServer, quint64 ASerial)
{
    // The connection may have been deleted while its event waited in the queue.
    if (!ServerExists(AServer))
        return;
    // A serial of 0 is always accepted, and so is any serial when there is no loader. If the
    // current loader has serial 7, an event with serial 6 is ignored and one with serial 7 is
    // handled.
    if (ASerial != 0 && AServer->Loader && AServer->Loader->Serial() != ASerial)
        return; // an earlier load's event; the current load is still running
    AServer->InLoading = false;
    RepaintNode(AServer->Node);
    // The finished loader is dropped only after InLoading is cleared and the node is repainted.
    AServer->Loader.reset();
    if (TSchemaForm *schema = GetSchemaForm(AServer))
        schema->InitTree();
    TuneActions();
}

// ---------------------------------------------------------------- connection list

void TMainForm::actAddConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    ConnForm->setWindowTitle(QStringLiteral("Новое подключение"));
    ConnForm->SetFields({}, {});
    // The focus before the dialog is remembered and restored if the dialog is cancelled.
    TServerNode *focused = FocusedNode();
    if (ConnForm->exec() != QDialog::Accepted) {
        SetFocusedNode(focused);
        return;
    }
    TConnectionForm::TAccepted accepted = ConnForm->AcceptedString();
    // The new connection is focused and connected at once, and the list is marked as unsaved.
    TServer *server = NewServer(ConnForm->NameText(), accepted.ConnectionString, accepted.Login,
                                accepted.Password);
    SetFocusedNode(server->Node);
    actConnectExecute();
    TuneActions();
    mnSaveServers->setEnabled(true);
}

void TMainForm::actEditConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *node = FocusedNode();
    if (TServerNode::KindOf(node) != nkConnection || node->Server()->State == stConnected)
        return;
    TServer *server = node->Server();
    ConnForm->setWindowTitle(QStringLiteral("Изменить подключение"));
    ConnForm->SetFields(server->Name, server->ConnectionString);
    if (ConnForm->exec() == QDialog::Accepted) {
        server->Name = ConnForm->NameText();
        RepaintNode(node);
        // The login, password and connection string are replaced only when the connection text
        // changed. Changing only the name keeps the stored credentials.
        if (ConnForm->ConnectionText() != server->ConnectionString) {
            const TConnectionForm::TAccepted accepted = ConnForm->AcceptedString();
            server->Login = accepted.Login;
            server->Password = accepted.Password;
            server->ConnectionString = accepted.ConnectionString;
        }
        mnSaveServers->setEnabled(true);
    }
    SetFocusedNode(node);
    ShowStatusInfo();
}

void TMainForm::actDeleteConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *node = FocusedNode();
    // Only a connection with no open windows can be deleted. The question below defaults to No.
    if (TServerNode::KindOf(node) != nkConnection || node->ChildCount() > 0)
        return;
    TServer *server = node->Server();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrova"),
                    QStringLiteral("Удалить подключение ") + server->Name + QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        SetFocusedNode(node);
        return;
    }
    platform::TStore store;
    // The stored entry is removed before the node. DeleteNode then frees the server, so server is
    // not used afterwards.
    DeleteServerKey(store, server);
    Model->DeleteNode(node);
    TuneActions();
}

void TMainForm::actTuneConnectionExecute()
{
    if (ServerActionsSuspended)
        return;
    TServerNode *focused = FocusedNode();
    TServer *server = GetServer(focused);
    if (!server)
        return;
    // If the colours dialog is accepted, the list is marked as unsaved; cancelling leaves the save
    // action as it was.
    TColorsForm form(this, server);
    if (form.exec() == QDialog::Accepted)
        mnSaveServers->setEnabled(true);
    SetFocusedNode(focused);
}

void TMainForm::LoadServers()
{
    platform::TStore store;
    // LoadServerList calls NewServer for each stored connection. The list is then sorted by stored
    // order, and the first connection gets the focus.
    LoadServerList(store, ColorList, HighlighterList,
                   [this](const QString &AName, const QString &AConnectionString,
                          const QString &ALogin, const QString &APassword) {
                       return NewServer(AName, AConnectionString, ALogin, APassword);
                   });
    Model->SortByOrder();
    if (Model->ConnectionCount() > 0)
        SetFocusedNode(Model->Connection(0));
}

void TMainForm::SaveServers()
{
    platform::TStore store;
    // If SaveServerList throws, the line below is skipped and the save action stays enabled.
    SaveServerList(store, Servers());
    mnSaveServers->setEnabled(false);
}

void TMainForm::mnSaveServersClick()
{
    try {
        SaveServers();
    } catch (const platform::TStoreError &error) {
        ShowError(this, error.Message());
    }
}

// ---------------------------------------------------------------- settings

int TMainForm::TreeWidth() const
{
    return ServerPanel->width();
}

void TMainForm::SetTreeWidth(int AWidth)
{
    // The splitter sizes add up to at least AWidth+400. A width of 200 with a 100-pixel splitter
    // gives 200 and 400; with an 1100-pixel splitter it gives 200 and 900.
    const int total = qMax(Splitter->width(), AWidth + 400);
    Splitter->setSizes({AWidth, total - AWidth});
    ServerPanel->resize(AWidth, ServerPanel->height());
    // The width is kept for showEvent, and for SaveSettings if the window is never shown.
    PendingTreeWidth = AWidth;
}

void TMainForm::LoadSettings()
{
    platform::TStore store;
    int width = 0;
    LoadSettingsFrom(store, Settings, width);
    if (width > 0)
        SetTreeWidth(width);
}

void TMainForm::SaveSettings()
{
    platform::TStore store;
    // Before the first show the panel's width is not real, so the pending width is saved instead.
    SaveSettingsTo(store, Settings, Shown ? TreeWidth() : PendingTreeWidth);
}

void TMainForm::actSettingsExecute()
{
    // When Edit returns false, the settings dialog was not accepted and the editors are left
    // alone.
    if (!SetForm->Edit(Settings))
        return;
    for (TEditForm *editor : Editors(nullptr))
        editor->ApplySettings();
}

// ---------------------------------------------------------------- status bar

QString TMainForm::GetProviderDescr(const QString &Provider)
{
    return ProviderDescription(Provider);
}

void TMainForm::ShowStatusInfo()
{
    TServerNode *node = FocusedNode();
    TServer *server = GetServer(node);
    if (!server) {
        StatusInfo->clear();
        StatusInfo->setStyleSheet(QString());
        return;
    }
    // Shows the connection's tree text, connection string and login. The style below makes the
    // text bold green only while the connection is connected.
    StatusInfo->setText(
        StatusInfoText(NodeText(server->Node), server->ConnectionString, server->Login));
    StatusInfo->setStyleSheet(
        server->State == stConnected
            ? QStringLiteral("QLabel { font-weight: bold; color: #008000; padding-left: 2px; }")
            : QStringLiteral("QLabel { padding-left: 2px; }"));
}

QString TMainForm::StatusText(int APanel) const
{
    // Panel 0 is the user label, and any other number is the info label.
    return APanel == 0 ? StatusUser->text() : StatusInfo->text();
}

// ---------------------------------------------------------------- window arrangement

QList<QMdiSubWindow *> TMainForm::RestoreMinimized()
{
    // Minimised windows are restored first, so cascading and tiling include them.
    const QList<QMdiSubWindow *> windows = Mdi->subWindowList();
    for (QMdiSubWindow *window : windows)
        if (window->isMinimized())
            window->showNormal();
    return windows;
}

void TMainForm::UpdateWindowActions()
{
    // The arrangement actions are enabled whenever at least one subwindow exists, shown or not.
    const bool any = !Mdi->subWindowList().isEmpty();
    for (QAction *action : {actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                            actWindowMinimizeAll, actMaximizeAll, actCloseAll})
        action->setEnabled(any);
}

void TMainForm::actWindowCascadeExecute()
{
    RestoreMinimized();
    Mdi->cascadeSubWindows();
}

void TMainForm::TileWindows(Qt::Orientation AOrientation)
{
    const QList<QMdiSubWindow *> windows = RestoreMinimized();
    QList<QMdiSubWindow *> visible;
    for (QMdiSubWindow *window : windows)
        if (window->isVisible())
            visible << window;
    if (visible.isEmpty())
        return;
    const QRect area = Mdi->viewport()->rect();
    // Each window's edges come from i/count and (i+1)/count, so rounding never leaves a gap. Three
    // windows in a 500-high area get tops 0, 166 and 333, with heights 166, 167 and 167.
    const int count = int(visible.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *window = visible[i];
        // A maximised window is restored first, so the geometry set below is kept.
        if (window->isMaximized())
            window->showNormal();
        QRect rect;
        if (AOrientation == Qt::Horizontal) {
            // one above another, each the full width
            const int top = area.height() * i / count;
            rect = QRect(0, top, area.width(), area.height() * (i + 1) / count - top);
        } else {
            // side by side, each the full height
            const int left = area.width() * i / count;
            rect = QRect(left, 0, area.width() * (i + 1) / count - left, area.height());
        }
        window->setGeometry(rect);
    }
}

void TMainForm::actWindowTileHorizontalExecute()
{
    TileWindows(Qt::Horizontal);
}

void TMainForm::actWindowTileVerticalExecute()
{
    TileWindows(Qt::Vertical);
}

void TMainForm::actWindowMinimizeAllExecute()
{
    for (QMdiSubWindow *window : Mdi->subWindowList())
        window->showMinimized();
}

void TMainForm::actMaximizeAllExecute()
{
    // Restores rather than maximises, as the command always has.
    for (QMdiSubWindow *window : Mdi->subWindowList())
        window->showNormal();
}

void TMainForm::actCloseAllExecute()
{
    // Closing is queued with QPointers. Windows destroyed in the meantime are skipped, and each
    // close runs outside this action's handler.
    QList<QPointer<QMdiSubWindow>> windows;
    for (QMdiSubWindow *window : Mdi->subWindowList())
        windows << window;
    QMetaObject::invokeMethod(
        this,
        [windows] {
            for (const QPointer<QMdiSubWindow> &window : windows)
                if (window)
                    window->close();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- start and end

void TMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    // The rest runs on the first show only. It applies the pending width now that the splitter has
    // its real size, tunes the actions and focuses the tree.
    if (Shown)
        return;
    Shown = true;
    SetTreeWidth(PendingTreeWidth);
    TuneActions();
    Tree->setFocus();
}

void TMainForm::actExitExecute()
{
    // InExit blocks a second exit, such as a queued close arriving while this one is still waiting
    // for queries.
    if (InExit)
        return;
    InExit = true;
    if (IsActiveQuery(nullptr)) {
        StopQueries(nullptr);
        // WaitForQueries gives about five seconds for the stopped batches to end.
        if (!WaitForQueries()) {
            // A batch that will not stop would keep the program from ever ending:
            // keep what the user set up, then end at once.
            try {
                // Saved here because _exit ends the process without running destructors, so the
                // destructor's own save never happens.
                SaveSettings();
                SaveServers();
            } catch (const platform::TStoreError &) {
                // ending anyway; nothing more can be done about the store
            }
            ::_exit(0);
        }
    }
    // ExitChecked lets closeEvent run its checks instead of queueing another exit. It is reset
    // afterwards whether the close was accepted or refused.
    ExitChecked = true;
    close();
    ExitChecked = false;
    InExit = false;
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    if (!ExitChecked) {
        // The close box and the window manager come the same way as "Выход"; a close
        // cannot be started again from inside this one, so it runs right after.
        AEvent->ignore();
        QMetaObject::invokeMethod(this, &TMainForm::actExitExecute, Qt::QueuedConnection);
        return;
    }
    // An editor with a running batch refuses to close, and so does the program.
    if (IsActiveQuery(nullptr)) {
        // If any query is still active, the close is refused without a message.
        AEvent->ignore();
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("Kestrova"),
                              QStringLiteral("Закрыть программу?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        AEvent->ignore();
        return;
    }
    // Every editor, also those on the desktop, last to first.
    QList<TEditForm *> editors = Editors(nullptr);
    // Editors are closed last to first. CloseChild closes the MDI subwindow or the editor's own
    // window, as fits each one.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        CloseChild(*it);
    AEvent->accept();
}
