#pragma once

#include <QFuture>
#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class TSchemaModel;
class TSchemaTree;
class TServer;
struct TSchemaNode;

// The metadata browser of one connection: its catalogue as a five-column tree whose
// object details are fetched the first time an object is expanded. It follows its
// connection's catalogue, state and name by itself and asks its owner by signals for
// what lies beyond it (an editor with a statement).
class TSchemaForm : public QWidget
{
    Q_OBJECT
public:
    TSchemaForm(QWidget *AOwner, TServer *AServer);
    ~TSchemaForm() override;

    // Builds the top levels from the loaded catalogue and turns the header black again.
    void InitTree();
    // Drops every node (the catalogue is about to be reloaded); details still being
    // fetched are discarded when they arrive.
    void ClearTree();
    // Marks the content as stale after a disconnect: the header text turns red.
    void MarkStale();
    // Copies the column 0 texts of the selected nodes, each followed by CR LF.
    void Copy();
    // True while object details are being fetched.
    bool IsFetching() const { return Pending > 0; }

    TSchemaTree *SchemaVT = nullptr;
    QMenu *MenuTree = nullptr;
    QAction *mnCopy = nullptr;
    QAction *mnSelect = nullptr;
    TServer *Server = nullptr;

signals:
    // A new editor of this connection should open with AText.
    void EditorRequested(const QString &AText);
    // The user brought the window to the front.
    void Activated();
    // The window accepted its close and goes away.
    void Closed();

public slots:
    void mnCopyClick();
    void mnSelectClick();
    void MenuTreePopup(const QPoint &APos);
    void FormActivate();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void SetHeaderColor(const QColor &AColor);
    void SetCaption();
    void RequestDetails(TSchemaNode *ANode);
    // Runs AJob off the window thread, then AThen on this window with its result.
    template <class TJob, class TThen> void RunFetch(TJob AJob, TThen AThen);
    void UpdateBusyCursor();
    bool CanSelect(const TSchemaNode *ANode) const;
    void TuneSelectAction();

    TSchemaModel *Model = nullptr;
    // The fetches under way: they read through the connection, so this window waits for
    // them before it lets go of it.
    QList<QFuture<void>> Fetches;
    int Pending = 0;
    bool Showing = true;
};
