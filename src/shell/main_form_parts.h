#pragma once

// What the main window's sources share among themselves: the window behind a tree
// node, and the program's error box.

class QString;
class QWidget;
class TEditForm;
class TSchemaForm;
class TServerNode;

// The editor or metadata window of a node; null for other nodes and once it is gone.
TEditForm *EditorOf(const TServerNode *ANode);
TSchemaForm *SchemaOf(const TServerNode *ANode);
// A failure that reached a handler, shown as the program's error box.
void ShowError(QWidget *AParent, const QString &AText);
