#pragma once

#include "server_node.h"

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <vector>

class TServer;

// The connection tree's model: the top-level connection nodes and their window
// nodes. Texts and pictures are asked on demand; the model holds nothing else.
class TServerModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Extra data roles the tree's delegate paints.
    enum TRole {
        StaticTextRole = Qt::UserRole + 1, // "загрузка..." after a loading connection
        KindRole,
    };

    explicit TServerModel(QObject *AParent = nullptr);
    ~TServerModel() override;

    // Tree texts of the nodes, given by the main window (it knows the windows).
    std::function<QString(TServerNode *)> NodeText;
    // Whether an editor node may be renamed (its editor has no file).
    std::function<bool(TServerNode *)> CanRename;

    TServerNode *AddConnection(std::unique_ptr<TServer> AServer);
    // A window node: editors go last, the metadata node first.
    TServerNode *AddWindow(TServerNode *AParent, TNodeKind AKind, QWidget *AWindow);
    // Gives a window node its window once the window exists.
    void SetWindow(TServerNode *ANode, QWidget *AWindow);
    // Deletes a node with its children (a connection node frees its TServer).
    void DeleteNode(TServerNode *ANode);
    // Moves the connection ANode before the connection at ABefore (-1: to the end).
    void MoveConnection(TServerNode *ANode, int ABefore);
    // Stable sort of the connections by Order.
    void SortByOrder();
    void Clear();

    int ConnectionCount() const { return int(Roots.size()); }
    TServerNode *Connection(int AIndex) const { return Roots[size_t(AIndex)].get(); }
    // The node of a connection of this tree; null once it is gone.
    TServerNode *ConnectionNode(const TServer *AServer) const;
    TServerNode *NodeOf(const QModelIndex &AIndex) const;
    // True while ANode is a node of this tree (it may have gone during a dialog).
    bool Contains(const TServerNode *ANode) const;
    QModelIndex IndexOf(const TServerNode *ANode) const;
    void NodeChanged(TServerNode *ANode);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &AIndexes) const override;
    bool canDropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                         const QModelIndex &AParent) const override;
    bool dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                      const QModelIndex &AParent) override;

signals:
    // An in-place edit ended with a text (ServerVTNewText).
    void NodeRenamed(TServerNode *ANode, const QString &AText);

private:
    std::vector<std::unique_ptr<TServerNode>> &Siblings(TServerNode *AParent);
    void Renumber(std::vector<std::unique_ptr<TServerNode>> &AList);
    // The connection a drop would land before (-1: the end), or -2 when refused.
    int DropTarget(const QMimeData *AData, int ARow, const QModelIndex &AParent,
                   TServerNode **ADragged) const;

    std::vector<std::unique_ptr<TServerNode>> Roots;
};
