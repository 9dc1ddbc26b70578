/*
 * Adapts the dataset to a Qt table model without copying any rows: counts, cell text, grey nulls,
 * alignment, headers and edit flags are all read from the dataset on each call. SetCell writes
 * through to the dataset and then repaints the row. Reload and RowChanged are how callers tell
 * views that records, or one record, changed. The busy flag set by SetBusy only takes editability
 * away.
 */
#include "results/live_query_model.h"

#include "results/cell_text.h"

#include <QColor>

TLiveQueryModel::TLiveQueryModel(db::TDataset &ADataset, QObject *AParent)
    : QAbstractTableModel(AParent), FDataset(ADataset)
{
}

int TLiveQueryModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FDataset.RecordCount();
}

int TLiveQueryModel::columnCount(const QModelIndex &AParent) const
{
    // An inactive dataset reports no columns, so headerData and RowChanged see zero columns too.
    return AParent.isValid() || !FDataset.Active() ? 0 : FDataset.FieldCount();
}

QVariant TLiveQueryModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    switch (ARole) {
    case Qt::DisplayRole: {
        const db::TValue value = FDataset.Value(AIndex.row(), AIndex.column());
        // A value not given yet in a new record shows nothing; the server may fill it.
        return value.IsEmpty() ? QString() : DisplayText(value);
    }
    case Qt::ForegroundRole:
        if (FDataset.Value(AIndex.row(), AIndex.column()).IsNull())
            return QColor(Qt::gray);
        return {};
    case Qt::TextAlignmentRole:
        return db::IsNumericType(FDataset.Field(AIndex.column()).Type)
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TLiveQueryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 &&
        ASection < columnCount())
        return FDataset.Field(ASection).Name;
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
}

Qt::ItemFlags TLiveQueryModel::flags(const QModelIndex &AIndex) const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the dataset's current record is editable: with current record 3, a cell in row 5 stays
    // read-only even if its column is writable.
    if (AIndex.isValid() && !FBusy && FDataset.CanModify() &&
        AIndex.row() == FDataset.Current() && !FDataset.ColumnReadOnly(AIndex.column()))
        result |= Qt::ItemIsEditable;
    return result;
}

void TLiveQueryModel::SetCell(const QModelIndex &AIndex, const db::TValue &AValue)
{
    FDataset.SetValue(AIndex.column(), AValue);
    // Repaints the whole row rather than only the cell that was set.
    RowChanged(AIndex.row());
}

void TLiveQueryModel::Reload()
{
    // An empty reset pair makes views read the counts and every cell from the dataset again.
    beginResetModel();
    endResetModel();
}

void TLiveQueryModel::RowChanged(int ARow)
{
    // Skips rows outside the model, and a model with no columns, where index(ARow, -1) would be
    // invalid.
    if (ARow >= 0 && ARow < rowCount() && columnCount() > 0)
        emit dataChanged(index(ARow, 0), index(ARow, columnCount() - 1));
}
