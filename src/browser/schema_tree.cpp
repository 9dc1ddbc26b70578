#include "schema_tree.h"

#include "schema_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <functional>

namespace
{

// Rows as tall as the font's line plus room above and below, and for the grid line
// drawn on each row's last pixel: a row of the bare line height loses the underscore
// of t_001 under the grid line.
class TSchemaRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        size.setHeight(qMax(size.height(), QFontMetrics(AOption.font).height() + 5));
        return size;
    }
};

} // namespace

TSchemaTree::TSchemaTree(QWidget *AParent) : QTreeView(AParent)
{
    setItemDelegate(new TSchemaRowDelegate(this));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TSchemaTree::SetSchemaModel(TSchemaModel *AModel)
{
    Model = AModel;
    setModel(AModel);
    connect(AModel, &QAbstractItemModel::rowsInserted, this, &TSchemaTree::SpanRows);
    connect(AModel, &QAbstractItemModel::modelReset, this,
            [this] { SpanRows({}, 0, Model->rowCount() - 1); });
    connect(this, &QTreeView::expanded, AModel,
            [this](const QModelIndex &AIndex) { Model->SetExpanded(AIndex, true); });
    connect(this, &QTreeView::collapsed, AModel,
            [this](const QModelIndex &AIndex) { Model->SetExpanded(AIndex, false); });
}

TSchemaNode *TSchemaTree::FocusedNode() const
{
    return Model ? Model->Node(currentIndex()) : nullptr;
}

// Groups and lines have text in the first column only; it runs across the whole row.
void TSchemaTree::SpanRows(const QModelIndex &AParent, int AFirst, int ALast)
{
    for (int row = AFirst; row <= ALast; ++row) {
        const QModelIndex index = Model->index(row, 0, AParent);
        const TSchemaNode *node = Model->Node(index);
        if (!node || node->Kind == snObject)
            continue;
        setFirstColumnSpanned(row, AParent, true);
        // The system objects group comes with its groups already made.
        if (!node->Children.empty())
            SpanRows(index, 0, int(node->Children.size()) - 1);
    }
}

void TSchemaTree::drawRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const
{
    QTreeView::drawRow(APainter, AOption, AIndex);
    APainter->save();
    APainter->setPen(QColor(192, 192, 192));
    APainter->drawLine(AOption.rect.bottomLeft(), AOption.rect.bottomRight());
    APainter->restore();
}

void TSchemaTree::keyboardSearch(const QString &ASearch)
{
    if (!Model || ASearch.isEmpty())
        return;
    if (!SinceTyped.isValid() || SinceTyped.elapsed() > QApplication::keyboardInputInterval())
        Typed.clear();
    SinceTyped.start();
    Typed += ASearch;
    if (TSchemaNode *found = FindFrom(Typed))
        Reveal(found);
}

// Searches every node made so far, in tree order, from the top.
TSchemaNode *TSchemaTree::FindFrom(const QString &APrefix) const
{
    std::function<TSchemaNode *(const QModelIndex &)> walk = [&](const QModelIndex &AParent) {
        const int rows = Model->rowCount(AParent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = Model->index(row, 0, AParent);
            TSchemaNode *node = Model->Node(index);
            if (Model->NameText(node).startsWith(APrefix, Qt::CaseInsensitive))
                return node;
            if (TSchemaNode *found = node->Children.empty() ? nullptr : walk(index))
                return found;
        }
        return static_cast<TSchemaNode *>(nullptr);
    };
    return walk({});
}

void TSchemaTree::Reveal(TSchemaNode *ANode)
{
    const QModelIndex index = Model->IndexOf(ANode);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}
