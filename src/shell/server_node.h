#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class TServer;

enum TNodeKind : uint8_t { nkConnection = 0, nkEditor = 1, nkSchema = 2, nkNone = 3 };

// A node of the connection tree: a saved connection at the top level, and under it
// one node per open window of that connection (the metadata window always first).
// A connection node owns its TServer; window nodes never own their windows, which
// close themselves and then remove their node.
class TServerNode
{
public:
    TServerNode(std::unique_ptr<TServer> AServer);                        // a connection node
    TServerNode(TNodeKind AKind, TServerNode *AParent, QWidget *AWindow); // a window node
    ~TServerNode();
    TServerNode(const TServerNode &) = delete;
    TServerNode &operator=(const TServerNode &) = delete;

    TNodeKind Kind() const { return NodeKind; }
    // nkNone for a null node.
    static TNodeKind KindOf(const TServerNode *ANode) { return ANode ? ANode->NodeKind : nkNone; }
    TServerNode *Parent() const { return ParentNode; }
    // The connection of a connection node; null for window nodes.
    TServer *Server() const { return OwnServer.get(); }
    // The window of an editor or metadata node; null for connection nodes and once
    // the window is gone.
    QWidget *Window() const { return NodeWindow.data(); }

    int ChildCount() const { return int(Children.size()); }
    TServerNode *Child(int AIndex) const { return Children[size_t(AIndex)].get(); }
    TServerNode *FirstChild() const { return Children.empty() ? nullptr : Children.front().get(); }
    // Position among the parent's children (or among the top-level nodes).
    int Index() const { return Row; }

private:
    friend class TServerModel;

    TNodeKind NodeKind;
    TServerNode *ParentNode = nullptr;
    std::unique_ptr<TServer> OwnServer;
    QPointer<QWidget> NodeWindow;
    std::vector<std::unique_ptr<TServerNode>> Children;
    int Row = 0;
};
