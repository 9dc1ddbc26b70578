#pragma once

#include <QWidget>

class QAction;
class QMenu;
class TSchemaModel;
class TSchemaTree;
class TServer;
class TServerNode;

// The metadata browser of one connection: its catalogue as a five-column tree whose
// object details are fetched the first time an object is expanded.
class TSchemaForm : public QWidget
{
    Q_OBJECT
public:
    TSchemaForm(QWidget *AOwner, TServer *AServer, TServerNode *ANode);
    ~TSchemaForm() override;

    // Builds the top levels from the loaded catalogue and turns the header black again.
    void InitTree();
    // Drops every node (the catalogue is about to be reloaded); in-flight detail fetches
    // are discarded when they arrive.
    void ClearTree();
    // Marks the content as stale after a disconnect: the header turns red.
    void MarkStale();
    // Copies the column 0 texts of the selected nodes, one per line.
    void Copy();

    TSchemaTree *SchemaVT = nullptr;
    QMenu *MenuTree = nullptr;
    QAction *mnCopy = nullptr;
    QAction *mnSelect = nullptr;
    TServer *Server = nullptr;
    TServerNode *SchemaNode = nullptr;

public slots:
    void mnCopyClick();
    void mnSelectClick();
    void MenuTreePopup(const QPoint &APos);

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void TuneSelectAction();

    TSchemaModel *Model = nullptr;
};
