#pragma once

#include <QStyledItemDelegate>

// Draws the connection tree's nodes: bold connections, plain window nodes, blue
// metadata nodes, and the grey italic "загрузка..." after a loading connection.
// Tooltips appear only for texts that are cut off.
class TServerDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    bool helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView,
                   const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) override;

protected:
    void initStyleOption(QStyleOptionViewItem *AOption, const QModelIndex &AIndex) const override;
};
