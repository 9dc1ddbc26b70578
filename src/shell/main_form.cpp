/*
 * Builds the main window: a connection tree backed by TServerModel, an MDI area for editor and
 * metadata windows, and a two-panel status bar. It maps between tree nodes, servers and windows by
 * walking the model's connections and their direct children. Moving the tree's current row brings
 * that node's window forward, while Enter or a double click runs the node. Every selection change
 * passes through TuneActions, which re-enables the actions and refreshes the status text. The
 * destructor removes the windows before saving settings and clearing the model.
 */
#include "main_form.h"

#include "browser/schema_form.h"
#include "connection_form.h"
#include "connections/server.h"
#include "connections/status_info.h"
#include "editor/edit_form.h"
#include "icons.h"
#include "main_form_parts.h"
#include "platform/code_editor.h"
#include "platform/key_table.h"
#include "platform/store.h"
#include "platform/user.h"
#include "server_delegate.h"
#include "server_model.h"
#include "server_node.h"
#include "settings_form.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// The connection tree: a tree view that tells whether a node is being renamed, so
// that Enter ending a rename does not also run the node.
class TServerTreeView : public QTreeView
{
public:
    // True while the view's inline editor is open. The event filter checks it so that Enter only
    // commits the rename.
    bool Editing() const { return state() == EditingState; }
};

} // namespace

TEditForm *EditorOf(const TServerNode *ANode)
{
    // Returns null for a null node, for a node of any other kind, and for a window that is not a
    // TEditForm.
    return ANode && ANode->Kind() == nkEditor ? qobject_cast<TEditForm *>(ANode->Window())
                                              : nullptr;
}

TSchemaForm *SchemaOf(const TServerNode *ANode)
{
    return ANode && ANode->Kind() == nkSchema ? qobject_cast<TSchemaForm *>(ANode->Window())
                                              : nullptr;
}

void ShowError(QWidget *AParent, const QString &AText)
{
    QMessageBox::critical(AParent, QStringLiteral("Kestrova"), AText);
}

TMainForm::TMainForm(QWidget *AParent) : QMainWindow(AParent)
{
    setWindowTitle(QStringLiteral("Kestrova"));
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(MainImage(miConnect));
    resize(1100, 720);
    // Without a primary screen, the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Actions are created before the tree, because the tree's selection signals reach TuneActions,
    // which enables them.
    CreateActions();
    CreateTree();
    CreateMenus();

    Mdi = new QMdiArea;
    Mdi->setObjectName(QStringLiteral("MdiArea"));
    Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(Mdi, &QMdiArea::subWindowActivated, this, &TMainForm::UpdateWindowActions);

    Splitter = new QSplitter(Qt::Horizontal);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(ServerPanel);
    Splitter->addWidget(Mdi);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);
    setCentralWidget(Splitter);
    // The width is set only after both panes are in the splitter.
    SetTreeWidth(200);

    CreateStatusBar();

    // Both dialogs are created once, reused for every request, and deleted with the main window as
    // their parent.
    ConnForm = new TConnectionForm(this);
    SetForm = new TSettingsForm(this);

    LoadSettings();
    LoadServers();
    StatusUser->setText(platform::GetUserAtDomain());
    // 250 pixels hold the user text in the font the panel was laid out for; the font
    // drawn here may need more, and a cut name is no use.
    StatusUser->ensurePolished();
    // For example, a hint of 280 pixels fixes the width at 280, while a hint of 200 leaves it at
    // 250.
    StatusUser->setFixedWidth(qMax(250, StatusUser->sizeHint().width()));
    // Brings the window actions in step with the still empty MDI area.
    UpdateWindowActions();
}

TMainForm::~TMainForm()
{
    // Windows first, while the tree they remove their nodes from still exists.
    for (QMdiSubWindow *window : Mdi->subWindowList())
        delete window;
    // Editors outside any MDI sub-window are still listed through the tree, so they are deleted
    // separately here.
    for (TEditForm *editor : Editors(nullptr))
        delete editor;
    // A storage failure is reported in a parentless message box, since this window is being torn
    // down. The model is cleared afterwards either way.
    try {
        SaveSettings();
        SaveServers();
    } catch (const platform::TStoreError &error) {
        ShowError(nullptr, error.Message());
    }
    Model->Clear(); // frees every TServer: loaders stop, connections close
}

void TMainForm::CreateTree()
{
    ServerPanel = new QWidget;
    ServerPanel->setObjectName(QStringLiteral("ServerPanel"));
    auto *layout = new QVBoxLayout(ServerPanel);
    layout->setContentsMargins(0, 0, 0, 0);

    Model = new TServerModel(this);
    // The model asks this window for row texts, so names come from the servers and editors rather
    // than from the model.
    Model->NodeText = [this](TServerNode *ANode) { return NodeText(ANode); };
    Model->CanRename = [](TServerNode *ANode) {
        const TEditForm *editor = EditorOf(ANode);
        // Only an editor without a file can be renamed. One with a file shows its file name, e.g.
        // "report.sql", which a rename would not change.
        return editor && editor->FileName.isEmpty();
    };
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
    // A click on the already selected row starts a rename. Which nodes accept it is left to the
    // model's CanRename.
    Tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    // A double click runs the node; expanding it as well would fold a connection
    // shut again right after it opened its new editor.
    Tree->setExpandsOnDoubleClick(false);
    Tree->setDragEnabled(true);
    Tree->setAcceptDrops(true);
    Tree->setDropIndicatorShown(true);
    // Drag and drop only moves nodes within this tree.
    Tree->setDragDropMode(QAbstractItemView::InternalMove);
    Tree->setDefaultDropAction(Qt::MoveAction);
    Tree->setAutoExpandDelay(700);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree->setMouseTracking(true);
    Tree->installEventFilter(this);
    // Key presses reach the view itself, but mouse presses reach its viewport, so both are
    // filtered.
    Tree->viewport()->installEventFilter(this);
    // A click on empty space keeps the previous current node, and the menu acts on that node.
    connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        const QModelIndex index = Tree->indexAt(APos);
        if (index.isValid())
            Tree->setCurrentIndex(index);
        MenuServer->popup(Tree->viewport()->mapToGlobal(APos));
    });
    connect(Tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &AIndex) {
        // The node runs only if the clicked row is still the current one once the click's focus
        // change has been handled.
        if (Model->NodeOf(AIndex) == FocusedNode())
            RunFocusedNode();
    });
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &ACurrent) { ServerVTFocusChanged(Model->NodeOf(ACurrent)); });
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { TuneActions(); });
    layout->addWidget(Tree);
}

bool TMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == Tree && AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Return and keypad Enter without modifiers run the node and are consumed. During a rename
        // they pass through to the editor.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            platform::KeyModifiers(key) == Qt::NoModifier &&
            !static_cast<TServerTreeView *>(Tree)->Editing()) {
            RunFocusedNode();
            return true;
        }
    }
    // The press is not consumed, so the view still handles it after the current index moves.
    if (AWatched == Tree->viewport() && AEvent->type() == QEvent::MouseButtonPress) {
        // A right click focuses the node under the mouse, so the pop-up acts on it.
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (mouse->button() == Qt::RightButton) {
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
        // A connection without a name shows a fixed placeholder text.
        return ANode->Server()->Name().isEmpty() ? QStringLiteral("<не указано>")
                                                 : ANode->Server()->Name();
    case nkEditor:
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
        // Window nodes take their parent connection's server, and a window node without a parent
        // gives null.
        return ANode->Parent() ? ANode->Parent()->Server() : nullptr;
    default:
        return nullptr;
    }
}

TSchemaForm *TMainForm::GetSchemaForm(TServer *AServer) const
{
    const TServerNode *node = NodeOf(AServer);
    // Only the connection's first child is examined, so a metadata window in any other position is
    // not found.
    return node ? SchemaOf(node->FirstChild()) : nullptr;
}

TServerNode *TMainForm::NodeOf(const TServer *AServer) const
{
    return Model->ConnectionNode(AServer);
}

TServerNode *TMainForm::NodeOf(const QWidget *AWindow) const
{
    // A linear search over every connection's direct children, stopping at the first child whose
    // window matches.
    for (int i = 0; i < Model->ConnectionCount(); ++i) {
        TServerNode *connection = Model->Connection(i);
        for (int j = 0; j < connection->ChildCount(); ++j)
            if (connection->Child(j)->Window() == AWindow)
                return connection->Child(j);
    }
    return nullptr;
}

QList<TEditForm *> TMainForm::Editors(TServer *AServer) const
{
    QList<TEditForm *> result;
    for (int i = 0; i < Model->ConnectionCount(); ++i) {
        TServerNode *connection = Model->Connection(i);
        // A null AServer skips the filter and gathers editors of every connection in tree order.
        if (AServer && connection->Server() != AServer)
            continue;
        for (int j = 0; j < connection->ChildCount(); ++j)
            if (TEditForm *editor = EditorOf(connection->Child(j)))
                result << editor;
    }
    return result;
}

bool TMainForm::IsActiveQuery(TServer *AServer) const
{
    // An editor counts as running while Process() returns non-null.
    for (TEditForm *editor : Editors(AServer))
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

TServerNode *TMainForm::FocusedNode() const
{
    return Model->NodeOf(Tree->currentIndex());
}

void TMainForm::SetFocusedNode(TServerNode *ANode)
{
    if (!ANode) {
        // TuneActions is called directly, because clear() emits no selection change when nothing
        // was selected.
        Tree->selectionModel()->clear();
        TuneActions();
        return;
    }
    // A node remembered before a dialog may have gone meanwhile (its window closed).
    if (!Model->Contains(ANode))
        return;
    const QModelIndex index = Model->IndexOf(ANode);
    // Setting the current index emits currentChanged, which raises the node's window through
    // ServerVTFocusChanged.
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

TServer *TMainForm::NewServer(const QString &AName, const QString &AConnectionString,
                              const QString &ALogin, const QString &APassword)
{
    // The model takes ownership of the server. The returned raw pointer stays valid while the
    // model keeps the connection.
    auto server = std::make_unique<TServer>();
    server->SetName(AName);
    server->ConnectionString = AConnectionString;
    server->Login = ALogin;
    server->Password = APassword;
    TServer *result = server.get();
    // Once the catalogue finishes loading, the actions are re-tuned, since actSchema depends on
    // InLoading.
    connect(result, &TServer::CatalogueLoaded, this, &TMainForm::TuneActions);
    Model->AddConnection(std::move(server));
    return result;
}

void TMainForm::ServerVTNewText(TServerNode *ANode, const QString &AText)
{
    // An empty rename is ignored, so a node never loses its name.
    if (AText.isEmpty())
        return;
    if (ANode->Kind() == nkConnection) {
        ANode->Server()->SetName(AText); // its windows follow the name themselves
        ShowStatusInfo();
    } else if (TEditForm *editor = EditorOf(ANode)) {
        editor->NodeName = AText;
        editor->MakeCaption();
    }
    // Makes the model refresh the row, so the tree shows the new text.
    Model->NodeChanged(ANode);
}

void TMainForm::ServerVTFocusChanged(TServerNode *ANode)
{
    // Focus moves made before the window is first shown, or while a node is being deleted, bring
    // no window forward.
    if (!isVisible() || DeletingNode)
        return;
    QWidget *window = ANode && ANode->Kind() != nkConnection ? ANode->Window() : nullptr;
    if (!window)
        return;
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    // The sub-window frame is shown and raised for MDI children. A top-level window is handled
    // directly.
    QWidget *frame = sub ? static_cast<QWidget *>(sub) : window;
    if (frame->isMinimized())
        frame->showNormal();
    frame->show();
    frame->raise();
    if (sub) {
        Mdi->setActiveSubWindow(sub);
        // Focus returns to the tree, so the arrow keys keep walking the nodes while the windows
        // follow.
        Tree->setFocus();
    } else if (ANode->Kind() == nkSchema) {
        Tree->setFocus();
    } else {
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
            // Typing can start at once, because focus goes into the editor's text.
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
        if (node->Server()->State() != stConnected)
            actConnect->trigger();
        if (node->Server()->State() == stConnected)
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
    const bool connected = server && server->State() == stConnected;
    const bool hasServer = server != nullptr;
    const bool isConnection = kind == nkConnection;
    // A connection can be edited or deleted only while it is disconnected and has no child
    // windows.
    actDeleteConnection->setEnabled(isConnection && !connected && node->ChildCount() == 0);
    actEditConnection->setEnabled(actDeleteConnection->isEnabled());
    actDisconnect->setEnabled(connected);
    actConnect->setEnabled(hasServer && !connected);
    actTuneConnection->setEnabled(hasServer);
    actNewEditor->setEnabled(hasServer);
    actOpenFile->setEnabled(hasServer);
    // The metadata action needs the catalogue to be loaded, and either an open metadata window or
    // a live connection. For example, a disconnected server with its metadata window still open
    // keeps it enabled.
    actSchema->setEnabled(hasServer && !server->InLoading() &&
                          (GetSchemaForm(server) != nullptr || connected));
    mnCloseEditor->setEnabled(kind == nkEditor || kind == nkSchema);
    // Closing all windows is offered only on a connection that has child nodes.
    mnCloseAllWnd->setEnabled(isConnection && node->ChildCount() > 0);
    actAddConnection->setEnabled(true);
    ShowStatusInfo();
}

// ---------------------------------------------------------------- status bar

void TMainForm::CreateStatusBar()
{
    StatusUser = new QLabel;
    StatusUser->setObjectName(QStringLiteral("StatusUser"));
    StatusUser->setStyleSheet(
        QStringLiteral("QLabel { font-weight: bold; color: #000080; padding-left: 2px; }"));
    StatusInfo = new QLabel;
    StatusInfo->setObjectName(QStringLiteral("StatusInfo"));
    statusBar()->addWidget(StatusUser);
    // The info panel takes all the width left after the user panel.
    statusBar()->addWidget(StatusInfo, 1);
    // The status bar is at least 19 pixels high, or taller if its contents need it.
    statusBar()->setFixedHeight(qMax(19, statusBar()->sizeHint().height()));
    statusBar()->setSizeGripEnabled(true);
}

void TMainForm::ShowStatusInfo()
{
    TServerNode *node = FocusedNode();
    TServer *server = GetServer(node);
    // Without a server, for example with nothing focused, the panel is emptied and its style
    // reset.
    if (!server) {
        StatusInfo->clear();
        StatusInfo->setStyleSheet(QString());
        return;
    }
    StatusInfo->setText(
        StatusInfoText(NodeText(NodeOf(server)), server->ConnectionString, server->Login));
    // A connected server's info is drawn bold and green. Any other state uses the plain style.
    StatusInfo->setStyleSheet(
        server->State() == stConnected
            ? QStringLiteral("QLabel { font-weight: bold; color: #008000; padding-left: 2px; }")
            : QStringLiteral("QLabel { padding-left: 2px; }"));
}

QString TMainForm::StatusText(int APanel) const
{
    // Panel 0 is the user panel, and any other number reads the info panel.
    return APanel == 0 ? StatusUser->text() : StatusInfo->text();
}
