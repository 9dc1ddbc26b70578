#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;
class TLiveQueryModel;

// Draws the live query grid's cells (the current record filled after the dataset's
// state, a silver frame round every cell) and edits them with an editor that fits the
// value: a line with a validator for text, numbers and binary data, a list for
// booleans, date and time editors. An editor closed unchanged assigns nothing.
class TLiveQueryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    TLiveQueryDelegate(TLiveQueryModel &AModel, QAbstractItemView &AView);

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override;
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override;
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel,
                      const QModelIndex &AIndex) const override;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override;

signals:
    // An editor opened on the current record: the record is being edited from now on.
    void Editing();
    // The text typed is not a value of the column; the cell keeps its value.
    void Rejected(const QString &AMessage);

private:
    TLiveQueryModel &FModel;
    QAbstractItemView &FView;
};
