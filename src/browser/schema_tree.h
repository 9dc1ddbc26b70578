#pragma once

#include <QElapsedTimer>
#include <QTreeView>

class TSchemaModel;
struct TSchemaNode;

// The catalogue tree control: grid lines, group captions across the row, and a typed
// search that always starts over from the top.
class TSchemaTree : public QTreeView
{
    Q_OBJECT
public:
    explicit TSchemaTree(QWidget *AParent = nullptr);

    void SetSchemaModel(TSchemaModel *AModel);
    TSchemaModel *SchemaModel() const { return Model; }
    TSchemaNode *FocusedNode() const;
    void keyboardSearch(const QString &ASearch) override;

protected:
    void drawRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                 const QModelIndex &AIndex) const override;

private:
    void SpanRows(const QModelIndex &AParent, int AFirst, int ALast);
    TSchemaNode *FindFrom(const QString &APrefix) const;
    void Reveal(TSchemaNode *ANode);

    TSchemaModel *Model = nullptr;
    QString Typed;
    QElapsedTimer SinceTyped;
};
