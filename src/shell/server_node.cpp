/*
 * Constructs the two kinds of tree node: a connection node that takes ownership of its TServer,
 * and a window node linked to its parent and its window.
 */
#include "server_node.h"

#include "connections/server.h"

TServerNode::TServerNode(std::unique_ptr<TServer> AServer)
    : NodeKind(nkConnection), OwnServer(std::move(AServer))
{
}

TServerNode::TServerNode(TNodeKind AKind, TServerNode *AParent, QWidget *AWindow)
    : NodeKind(AKind), ParentNode(AParent), NodeWindow(AWindow)
{
}

// The destructor is defaulted here, where TServer is a complete type, so the unique_ptr can
// destroy it.
TServerNode::~TServerNode() = default;
