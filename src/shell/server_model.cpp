/*
 * Holds the connection tree as owned TServerNode objects: a vector of top-level connection nodes,
 * each with a vector of window-node children, and exposes them to Qt views by storing the node
 * pointer in each QModelIndex. Every structural change wraps its vector edit in the matching begin
 * and end notifications and then renumbers the affected siblings, because index(), parent() and
 * IndexOf() rely on each node's cached Row. Display text and rename permission come from the
 * NodeText and CanRename callbacks set by the owner, and in-place edits are passed on through
 * NodeRenamed rather than stored. Drag and drop moves connection nodes among themselves only, and
 * DropTarget checks each drop.
 */
#include "server_model.h"

#include "icons.h"
#include "connections/server.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <algorithm>

namespace
{
const QString NodeMime = QStringLiteral("application/x-kestrova-connection");
}

TServerModel::TServerModel(QObject *AParent) : QAbstractItemModel(AParent) {}

TServerModel::~TServerModel() = default;

std::vector<std::unique_ptr<TServerNode>> &TServerModel::Siblings(TServerNode *AParent)
{
    // A null parent means the top level.
    return AParent ? AParent->Children : Roots;
}

void TServerModel::Renumber(std::vector<std::unique_ptr<TServerNode>> &AList)
{
    for (size_t i = 0; i < AList.size(); ++i)
        AList[i]->Row = int(i);
}

TServerNode *TServerModel::AddConnection(std::unique_ptr<TServer> AServer)
{
    const int row = int(Roots.size());
    // A new connection always goes after the last one, so its row is the old count: with 3
    // connections it becomes row 3.
    beginInsertRows({}, row, row);
    TServer *server = AServer.get();
    Roots.push_back(std::make_unique<TServerNode>(std::move(AServer)));
    TServerNode *node = Roots.back().get();
    node->Row = row;
    endInsertRows();
    // The node shows the connection's name, state and loading mark.
    const auto repaint = [this, node] { NodeChanged(node); };
    for (auto signal : {&TServer::StateChanged, &TServer::NameChanged, &TServer::CatalogueLoading,
                        &TServer::CatalogueLoaded})
        connect(server, signal, this, repaint);
    return node;
}

TServerNode *TServerModel::ConnectionNode(const TServer *AServer) const
{
    // This is a linear search over the top level only; it returns null when no connection node
    // owns AServer.
    for (const auto &node : Roots)
        if (node->Server() == AServer)
            return node.get();
    return nullptr;
}

TServerNode *TServerModel::AddWindow(TServerNode *AParent, TNodeKind AKind, QWidget *AWindow)
{
    auto &list = AParent->Children;
    // A metadata node is inserted at row 0 and every other kind is appended, so with two editors
    // open a new metadata node goes first and pushes them to rows 1 and 2.
    const int row = AKind == nkSchema ? 0 : int(list.size());
    beginInsertRows(IndexOf(AParent), row, row);
    auto node = std::make_unique<TServerNode>(AKind, AParent, AWindow);
    TServerNode *result = node.get();
    list.insert(list.begin() + row, std::move(node));
    // Renumbering after an insert at the front keeps each sibling's Row equal to its vector
    // position.
    Renumber(list);
    endInsertRows();
    return result;
}

void TServerModel::SetWindow(TServerNode *ANode, QWidget *AWindow)
{
    // NodeWindow is a QPointer, so Window() becomes null by itself once the widget is destroyed.
    ANode->NodeWindow = AWindow;
    NodeChanged(ANode);
}

void TServerModel::DeleteNode(TServerNode *ANode)
{
    if (!ANode)
        return;
    auto &list = Siblings(ANode->ParentNode);
    const int row = ANode->Row;
    beginRemoveRows(IndexOf(ANode->ParentNode), row, row);
    // Taken out first so that the model is consistent while the TServer is freed.
    std::unique_ptr<TServerNode> taken = std::move(list[size_t(row)]);
    list.erase(list.begin() + row);
    Renumber(list);
    endRemoveRows();
    // Destroying the node here also ends the signal connections made in AddConnection, because its
    // TServer goes with it.
    taken.reset();
}

void TServerModel::MoveConnection(TServerNode *ANode, int ABefore)
{
    const int from = ANode->Row;
    // ABefore is a row in the current list, and any negative value means the end.
    int to = ABefore < 0 ? int(Roots.size()) : ABefore;
    // Landing before itself or before its next sibling leaves the order unchanged, so nothing is
    // signalled.
    if (to == from || to == from + 1)
        return;
    beginMoveRows({}, from, from, {}, to);
    std::unique_ptr<TServerNode> taken = std::move(Roots[size_t(from)]);
    Roots.erase(Roots.begin() + from);
    // After the erase, the rows past from shift down by one: moving row 1 before row 4 of 5
    // inserts at index 3, which puts it just before the old row 4.
    if (to > from)
        --to;
    Roots.insert(Roots.begin() + to, std::move(taken));
    Renumber(Roots);
    endMoveRows();
}

void TServerModel::SortByOrder()
{
    // A reset is used instead of move notifications because any number of rows may change places.
    beginResetModel();
    // stable_sort keeps connections with equal Order in their current relative order.
    std::stable_sort(Roots.begin(), Roots.end(), [](const auto &A, const auto &B) {
        return A->Server()->Order < B->Server()->Order;
    });
    Renumber(Roots);
    endResetModel();
}

void TServerModel::Clear()
{
    beginResetModel();
    std::vector<std::unique_ptr<TServerNode>> taken;
    // Roots is already empty during the reset, and the old nodes with their TServers are destroyed
    // when taken leaves scope after endResetModel.
    taken.swap(Roots);
    endResetModel();
}

TServerNode *TServerModel::NodeOf(const QModelIndex &AIndex) const
{
    // The internal pointer is the TServerNode that index() and IndexOf() gave to createIndex.
    return AIndex.isValid() ? static_cast<TServerNode *>(AIndex.internalPointer()) : nullptr;
}

bool TServerModel::Contains(const TServerNode *ANode) const
{
    // Two levels are searched, which matches the tree's depth; pointers are only compared and
    // never dereferenced, so a freed node is simply not found.
    for (const auto &root : Roots) {
        if (root.get() == ANode)
            return true;
        for (const auto &child : root->Children)
            if (child.get() == ANode)
                return true;
    }
    return false;
}

QModelIndex TServerModel::IndexOf(const TServerNode *ANode) const
{
    // The index is built straight from the cached Row, so it is right only while Renumber has kept
    // Row up to date.
    return ANode ? createIndex(ANode->Row, 0, const_cast<TServerNode *>(ANode)) : QModelIndex();
}

void TServerModel::NodeChanged(TServerNode *ANode)
{
    const QModelIndex index = IndexOf(ANode);
    // A null node gives an invalid index, so no signal is sent.
    if (index.isValid())
        emit dataChanged(index, index);
}

QModelIndex TServerModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    // Only column 0 exists; any other column, or a negative row, gives an invalid index.
    if (AColumn != 0 || ARow < 0)
        return {};
    const TServerNode *parent = NodeOf(AParent);
    const auto &list = parent ? parent->Children : Roots;
    if (ARow >= int(list.size()))
        return {};
    return createIndex(ARow, 0, list[size_t(ARow)].get());
}

QModelIndex TServerModel::parent(const QModelIndex &AChild) const
{
    const TServerNode *node = NodeOf(AChild);
    // A top-level node has a null ParentNode, so its parent is the invalid root index.
    return node ? IndexOf(node->ParentNode) : QModelIndex();
}

int TServerModel::rowCount(const QModelIndex &AParent) const
{
    // Only column-0 indexes have children.
    if (AParent.column() > 0)
        return 0;
    const TServerNode *parent = NodeOf(AParent);
    return parent ? parent->ChildCount() : int(Roots.size());
}

int TServerModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TServerModel::data(const QModelIndex &AIndex, int ARole) const
{
    TServerNode *node = NodeOf(AIndex);
    if (!node)
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // The tooltip text is the display text; TServerDelegate::helpEvent decides whether to show it.
    case Qt::ToolTipRole:
        return NodeText ? NodeText(node) : QString();
    case Qt::DecorationRole:
        switch (node->Kind()) {
        case nkConnection:
            // Any state other than connected or error shows the disconnected picture.
            switch (node->Server()->State()) {
            case stConnected:
                return ServerImage(siConnected);
            case stError:
                return ServerImage(siError);
            default:
                return ServerImage(siDisconnected);
            }
        case nkEditor:
            return ServerImage(siEditor);
        case nkSchema:
            return ServerImage(siSchema);
        default:
            return {};
        }
    case StaticTextRole:
        // Only a connection that is loading gets the mark; every other node gets an empty string,
        // which the delegate takes as nothing to draw.
        if (node->Kind() == nkConnection && node->Server()->InLoading())
            return QStringLiteral("загрузка...");
        return QString();
    case KindRole:
        return int(node->Kind());
    default:
        return {};
    }
}

bool TServerModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    TServerNode *node = NodeOf(AIndex);
    if (!node || ARole != Qt::EditRole)
        return false;
    // The model stores nothing; whoever receives NodeRenamed applies the new text.
    emit NodeRenamed(node, AValue.toString());
    return true;
}

Qt::ItemFlags TServerModel::flags(const QModelIndex &AIndex) const
{
    TServerNode *node = NodeOf(AIndex);
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // Only connection nodes can be dragged; editor nodes become editable only when CanRename is
    // set and approves them, and metadata nodes never do.
    if (node->Kind() == nkConnection)
        result |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    else if (node->Kind() == nkEditor && CanRename && CanRename(node))
        result |= Qt::ItemIsEditable;
    return result;
}

Qt::DropActions TServerModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList TServerModel::mimeTypes() const
{
    return {NodeMime};
}

QMimeData *TServerModel::mimeData(const QModelIndexList &AIndexes) const
{
    // Only the first index is used, and only a connection node produces data; returning null gives
    // the drag no data.
    TServerNode *node = AIndexes.isEmpty() ? nullptr : NodeOf(AIndexes.first());
    if (!node || node->Kind() != nkConnection)
        return nullptr;
    // The model's own address travels with the node, so that only drags that started
    // in this same tree are accepted.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Both values are written as quintptr and read back in the same order by DropTarget.
    stream << quintptr(this) << quintptr(node);
    auto *data = new QMimeData;
    data->setData(NodeMime, bytes);
    return data;
}

int TServerModel::DropTarget(const QMimeData *AData, int ARow, const QModelIndex &AParent,
                             TServerNode **ADragged) const
{
    if (!AData || !AData->hasFormat(NodeMime))
        return -2;
    QDataStream stream(AData->data(NodeMime));
    quintptr model = 0, dragged = 0;
    stream >> model >> dragged;
    if (model != quintptr(this))
        return -2;
    TServerNode *node = nullptr;
    // The dragged value is matched against the current roots instead of being cast, so a window
    // node, or a node deleted during the drag, is refused.
    for (const auto &root : Roots)
        if (quintptr(root.get()) == dragged)
            node = root.get();
    if (!node)
        return -2;
    *ADragged = node;
    TServerNode *parent = NodeOf(AParent);
    if (parent) {
        // Onto a node: only onto another connection, landing before it.
        if (ARow >= 0 || parent->Kind() != nkConnection || parent == node)
            return -2;
        // A drop onto a connection lands before it: dragging row 3 onto row 1 returns 1.
        return parent->Row;
    }
    // The empty space below the last node is no connection node to drop onto.
    if (ARow < 0)
        return -2;
    // Between connections: before the one at ARow, or after the last one.
    if (ARow >= int(Roots.size()))
        return node->Row == int(Roots.size()) - 1 ? -2 : -1;
    if (ARow == node->Row || ARow == node->Row + 1)
        return -2; // the node itself
    return ARow;
}

bool TServerModel::canDropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int,
                                   const QModelIndex &AParent) const
{
    TServerNode *dragged = nullptr;
    // Any action other than a move is refused.
    return AAction == Qt::MoveAction && DropTarget(AData, ARow, AParent, &dragged) != -2;
}

bool TServerModel::dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int,
                                const QModelIndex &AParent)
{
    TServerNode *dragged = nullptr;
    const int before = AAction == Qt::MoveAction ? DropTarget(AData, ARow, AParent, &dragged) : -2;
    if (before == -2)
        return false;
    MoveConnection(dragged, before);
    // The move is done here; the view must not remove the source rows afterwards.
    return false;
}
