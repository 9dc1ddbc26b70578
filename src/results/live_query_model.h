#pragma once

#include "db/dataset.h"

#include <QAbstractTableModel>

// The live query grid's view of its dataset: one row per record, the record being
// edited or inserted shown from the dataset's edit buffer. Only the current record's
// cells of columns the dataset can write are editable, and none while the dataset's
// server work runs.
class TLiveQueryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TLiveQueryModel(db::TDataset &ADataset, QObject *AParent = nullptr);

    db::TDataset &Dataset() const { return FDataset; }

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    // Assigns a cell of the current record (starting an edit); a read-only column
    // raises db::TError.
    void SetCell(const QModelIndex &AIndex, const db::TValue &AValue);
    // Shows the dataset anew after rows came, went or were reread.
    void Reload();
    // Shows one record anew (its values or its state changed).
    void RowChanged(int ARow);

    void SetBusy(bool ABusy) { FBusy = ABusy; }
    bool Busy() const { return FBusy; }

private:
    db::TDataset &FDataset;
    bool FBusy = false;
};
