// The child windows: creating editors and metadata windows, placing, arranging and
// closing them, and the program's exit.

#include "browser/schema_form.h"
#include "connections/server.h"
#include "editor/edit_form.h"
#include "main_form.h"
#include "main_form_parts.h"
#include "platform/code_editor.h"
#include "platform/store.h"
#include "server_model.h"
#include "server_node.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTreeView>
#include <unistd.h>

namespace
{

// While it lives, the windows the MDI area activates one after another as it
// minimises or restores them leave the tree's focus where it is.
class TAreaArranging
{
public:
    explicit TAreaArranging(int &ACount) : Count(ACount) { ++Count; }
    ~TAreaArranging() { --Count; }

private:
    int &Count;
};

} // namespace

TEditForm *TMainForm::NewEditor(TServer *AServer, const QString &AFileName, const QString &AText)
{
    TServerNode *parent = NodeOf(AServer);
    if (!parent)
        return nullptr;
    int number = 1;
    for (int i = 0; i < parent->ChildCount(); ++i)
        if (const TEditForm *editor = EditorOf(parent->Child(i)))
            number = qMax(number, editor->Number() + 1);
    TServerNode *node = Model->AddWindow(parent, nkEditor, nullptr);
    auto *editor = new TEditForm(this, AServer, Settings, AFileName, number);
    Model->SetWindow(node, editor);
    connect(editor, &TEditForm::Activated, this, [this, editor] { WindowActivated(editor); });
    connect(editor, &TEditForm::CaptionChanged, this, [this, editor] {
        if (TServerNode *own = NodeOf(editor))
            Model->NodeChanged(own);
    });
    connect(editor, &TEditForm::Closed, this, [this, editor] { WindowClosed(editor); });
    PlaceChild(editor);
    Tree->expand(Model->IndexOf(parent));
    SetFocusedNode(node);
    if (editor->Editor) {
        if (!AText.isEmpty())
            editor->Editor->ReplaceSelection(AText);
        editor->Editor->SetFocusToText();
    }
    UpdateWindowActions();
    return editor;
}

void TMainForm::PlaceChild(QWidget *AWindow)
{
    connect(AWindow, &QObject::destroyed, this, &TMainForm::UpdateWindowActions,
            Qt::QueuedConnection);
    // A window that did not put itself into the MDI area or onto the desktop goes
    // into the MDI area.
    if (!qobject_cast<QMdiSubWindow *>(AWindow->parentWidget()) && !AWindow->isWindow()) {
        QMdiSubWindow *sub = Mdi->addSubWindow(AWindow);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        connect(AWindow, &QObject::destroyed, sub, &QObject::deleteLater);
        // Most of the client area, so that text and results have room from the start,
        // each new window a step down and right of the last one, and never placed
        // partly outside the area (the area's own placement picks a free spot for the
        // size the window had before, which can push it off the edge).
        const QSize area = Mdi->viewport()->size();
        sub->resize(qMax(area.width() * 85 / 100, 480), qMax(area.height() * 85 / 100, 320));
        const int step = 24 * ((Mdi->subWindowList().size() - 1) % 6);
        sub->move(qBound(0, step, qMax(0, area.width() - sub->width())),
                  qBound(0, step, qMax(0, area.height() - sub->height())));
    }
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
    QFileDialog dialog(this, server->Name(), QString(),
                       QStringLiteral("Файлы SQL (*.sql);;Все файлы (*)"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    NewEditor(server, dialog.selectedFiles().first(), {});
}

void TMainForm::actSchemaExecute()
{
    TServer *server = GetServer(FocusedNode());
    if (!server)
        return;
    TServerNode *parent = NodeOf(server);
    TServerNode *node = parent->FirstChild();
    if (TServerNode::KindOf(node) != nkSchema) {
        node = Model->AddWindow(parent, nkSchema, nullptr);
        auto *schema = new TSchemaForm(this, server);
        Model->SetWindow(node, schema);
        connect(schema, &TSchemaForm::Activated, this, [this, schema] { WindowActivated(schema); });
        connect(schema, &TSchemaForm::Closed, this, [this, schema] { WindowClosed(schema); });
        connect(schema, &TSchemaForm::EditorRequested, this,
                [this, server](const QString &AText) { NewEditor(server, {}, AText); });
        PlaceChild(schema);
        Tree->expand(Model->IndexOf(parent));
        UpdateWindowActions();
    }
    SetFocusedNode(node);
    ServerVTFocusChanged(node);
}

void TMainForm::mnCloseEditorClick()
{
    TServerNode *node = FocusedNode();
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

void TMainForm::WindowActivated(QWidget *AWindow)
{
    if (AreaActivating > 0)
        return;
    if (TServerNode *node = NodeOf(AWindow))
        SetFocusedNode(node);
}

void TMainForm::WindowClosed(QWidget *AWindow)
{
    TServerNode *node = NodeOf(AWindow);
    if (!node)
        return;
    TServerNode *parent = node->Parent();
    const bool wasFocused = FocusedNode() == node;
    DeletingNode = true;
    Model->DeleteNode(node);
    DeletingNode = false;
    if (wasFocused) {
        // The connection's first editor, else its metadata window (always the first
        // child), else the connection itself.
        TServerNode *next = parent->ChildCount() > 0 ? parent->Child(0) : parent;
        for (int i = 0; i < parent->ChildCount(); ++i)
            if (parent->Child(i)->Kind() == nkEditor) {
                next = parent->Child(i);
                break;
            }
        SetFocusedNode(next);
    }
    TuneActions();
    UpdateWindowActions();
    // The area activates a window of its own choosing once this one is gone, after
    // this signal, whatever that window's connection: the tree's focus stays, and the
    // window of the node chosen here comes forward instead.
    ++AreaActivating;
    QMetaObject::invokeMethod(
        this,
        [this, wasFocused] {
            --AreaActivating;
            if (wasFocused)
                ServerVTFocusChanged(FocusedNode());
        },
        Qt::QueuedConnection);
}

QList<QMdiSubWindow *> TMainForm::RestoreMinimized()
{
    const QList<QMdiSubWindow *> windows = Mdi->subWindowList();
    for (QMdiSubWindow *window : windows)
        if (window->isMinimized())
            window->showNormal();
    return windows;
}

void TMainForm::UpdateWindowActions()
{
    const bool any = !Mdi->subWindowList().isEmpty();
    for (QAction *action : {actWindowCascade, actWindowTileHorizontal, actWindowTileVertical,
                            actWindowMinimizeAll, actMaximizeAll, actCloseAll})
        action->setEnabled(any);
}

void TMainForm::actWindowCascadeExecute()
{
    const TAreaArranging arranging(AreaActivating);
    RestoreMinimized();
    Mdi->cascadeSubWindows();
}

void TMainForm::TileWindows(Qt::Orientation AOrientation)
{
    const TAreaArranging arranging(AreaActivating);
    const QList<QMdiSubWindow *> windows = RestoreMinimized();
    QList<QMdiSubWindow *> visible;
    for (QMdiSubWindow *window : windows)
        if (window->isVisible())
            visible << window;
    if (visible.isEmpty())
        return;
    const QRect area = Mdi->viewport()->rect();
    const int count = int(visible.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *window = visible[i];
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
    // A window that took the tree's focus would be restored by it (focusing a node
    // brings its window back), and one press would leave it standing.
    const TAreaArranging arranging(AreaActivating);
    for (QMdiSubWindow *window : Mdi->subWindowList())
        window->showMinimized();
}

void TMainForm::actMaximizeAllExecute()
{
    // Restores rather than maximises, as the command always has.
    const TAreaArranging arranging(AreaActivating);
    for (QMdiSubWindow *window : Mdi->subWindowList())
        window->showNormal();
}

void TMainForm::actCloseAllExecute()
{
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

void TMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (Shown)
        return;
    Shown = true;
    SetTreeWidth(PendingTreeWidth);
    TuneActions();
    Tree->setFocus();
}

void TMainForm::actExitExecute()
{
    if (InExit)
        return;
    InExit = true;
    if (IsActiveQuery(nullptr)) {
        StopQueries(nullptr);
        if (!WaitForQueries()) {
            // A batch that will not stop would keep the program from ever ending:
            // keep what the user set up, then end at once.
            try {
                SaveSettings();
                SaveServers();
            } catch (const platform::TStoreError &) {
                // ending anyway; nothing more can be done about the store
            }
            ::_exit(0);
        }
    }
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
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        CloseChild(*it);
    AEvent->accept();
}
