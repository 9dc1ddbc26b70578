#include "results/result_model.h"

#include "platform/background.h"
#include "results/cell_text.h"
#include "results/row_order.h"
#include "results/utils.h"

#include <QColor>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <optional>

namespace
{
const QColor FocusedMarkedColor(201, 188, 255);
const QColor FocusedColor(204, 255, 255);
const QColor MarkedColor(255, 223, 255);
const QColor NullColor(192, 192, 192);
} // namespace

TResultModel::TResultModel(std::shared_ptr<TResultList> AList, QObject *AParent)
    : QAbstractTableModel(AParent), FList(std::move(AList))
{
    Grow();
    for (const db::TField &field : FList->Fields()) {
        const QString name = db::DataTypeName(field.Type);
        FHints.push_back(db::IsScaledType(field.Type)
                             ? QStringLiteral("%1 [%2.%3]")
                                   .arg(name)
                                   .arg(field.Precision)
                                   .arg(field.NumericScale)
                             : QStringLiteral("%1 [%2]").arg(name).arg(field.DefinedSize));
        FNumeric.push_back(db::IsNumericType(field.Type));
    }
}

TResultModel::~TResultModel()
{
    StopJob();
    // A large list takes a while to give back: not on the window thread. A run still
    // filling it holds it too, and the last holder frees it.
    if (FList->RowCount() > 100000)
        platform::RunInBackground(
            QCoreApplication::instance(), [list = std::move(FList)]() mutable { list.reset(); },
            [] {});
}

bool TResultModel::Grow(size_t AMaxRows)
{
    if (FComplete)
        return false;
    // Complete first: every row counted before the end is then counted below.
    const bool complete = FList->Complete();
    const size_t arrived = FList->RowCount();
    const size_t rows = FRows + std::min(arrived - FRows, AMaxRows);
    if (rows > FRows) {
        beginInsertRows({}, static_cast<int>(FRows), static_cast<int>(rows - 1));
        FRows = rows;
        endInsertRows();
    }
    FComplete = complete && rows == arrived;
    return rows < arrived;
}

int TResultModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.isValid())
        return 0;
    return static_cast<int>(IsFiltered() ? FShown.size() : FRows);
}

int TResultModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FList->ColumnCount();
}

size_t TResultModel::ListRow(int APosition) const
{
    if (IsFiltered())
        return FShown[APosition];
    return OrderedRow(APosition);
}

int TResultModel::Position(size_t AListRow) const
{
    return Positions({AListRow}).front();
}

std::vector<int> TResultModel::Positions(const std::vector<size_t> &AListRows) const
{
    std::vector<int> positions(AListRows.size(), -1);
    const std::vector<TRow> *shown = IsFiltered() ? &FShown : FOrder.empty() ? nullptr : &FOrder;
    if (!shown) {
        for (size_t i = 0; i < AListRows.size(); ++i)
            positions[i] = static_cast<int>(AListRows[i]);
        return positions;
    }
    // One walk over the shown rows finds them all. A bit per list row modulo 4096 stays
    // in the processor's nearest cache and passes over nearly every row at once.
    std::array<uint64_t, 64> maybe{};
    for (size_t row : AListRows)
        maybe[row / 64 % 64] |= uint64_t(1) << row % 64;
    std::vector<size_t> sought = AListRows;
    std::sort(sought.begin(), sought.end());
    sought.erase(std::unique(sought.begin(), sought.end()), sought.end());
    size_t left = sought.size();
    for (size_t i = 0; i < shown->size() && left > 0; ++i) {
        const size_t row = (*shown)[i];
        if (!(maybe[row / 64 % 64] >> row % 64 & 1) ||
            !std::binary_search(sought.begin(), sought.end(), row))
            continue;
        --left;
        for (size_t j = 0; j < AListRows.size(); ++j)
            if (AListRows[j] == row)
                positions[j] = static_cast<int>(i);
    }
    return positions;
}

size_t TResultModel::OrderIndex(size_t AListRow) const
{
    if (FOrder.empty())
        return AListRow;
    for (size_t i = 0; i < FOrder.size(); ++i)
        if (FOrder[i] == AListRow)
            return i;
    return AListRow;
}

QVariant TResultModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    const size_t row = ListRow(AIndex.row());
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return DisplayText(FList->Value(row, AIndex.column()));
    case Qt::ForegroundRole:
        if (FList->Value(row, AIndex.column()).IsNull())
            return NullColor;
        return {};
    case Qt::BackgroundRole: {
        const bool marked = FList->Selected(row);
        if (AIndex.row() == FFocusedRow)
            return marked ? FocusedMarkedColor : FocusedColor;
        if (marked)
            return MarkedColor;
        return {};
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (FNumeric[AIndex.column()] ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant TResultModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= FList->ColumnCount())
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    switch (ARole) {
    case Qt::DisplayRole:
        return FList->ColList[ASection];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags TResultModel::flags(const QModelIndex &AIndex) const
{
    // Editable so that part of a value can be selected and copied in place; an edited
    // text is never stored.
    return QAbstractTableModel::flags(AIndex) | Qt::ItemIsEditable;
}

QString TResultModel::ColumnHint(int AColumn) const
{
    return AColumn >= 0 && AColumn < static_cast<int>(FHints.size()) ? FHints[AColumn] : QString();
}

bool TResultModel::IsNumericColumn(int AColumn) const
{
    return FNumeric[AColumn] != 0;
}

void TResultModel::RebuildShown()
{
    FShown.clear();
    if (!IsFiltered())
        return;
    for (size_t i = 0; i < FRows; ++i) {
        const size_t row = OrderedRow(i);
        if (!FHidden[row])
            FShown.push_back(static_cast<TRow>(row));
    }
}

void TResultModel::Sort(int AColumn, bool ADescending)
{
    if (FComplete && !Busy() && AColumn >= 0 && AColumn < FList->ColumnCount())
        ApplyOrder(SortedRows(*FList, FRows, AColumn, ADescending), AColumn, ADescending);
}

namespace
{
// 1 for each row of AList among the first ARows not hidden in AHidden whose shown text
// in AColumn differs from AText.
std::vector<uint8_t> Mismatches(const TResultList &AList, size_t ARows,
                                const std::vector<uint8_t> &AHidden, int AColumn,
                                const QString &AText, const std::atomic<bool> *AStop)
{
    std::vector<uint8_t> mismatch(ARows, 0);
    for (size_t row = 0; row < ARows; ++row) {
        if ((row & 0xFFFF) == 0 && AStop && AStop->load(std::memory_order_relaxed))
            throw TSortStopped();
        if ((AHidden.empty() || !AHidden[row]) && DisplayText(AList.Value(row, AColumn)) != AText)
            mismatch[row] = 1;
    }
    return mismatch;
}
} // namespace

void TResultModel::Filter(int AColumn, const QString &AText)
{
    if (FComplete && !Busy() && AColumn >= 0 && AColumn < FList->ColumnCount())
        ApplyHidden(Mismatches(*FList, FRows, FHidden, AColumn, AText, nullptr));
}

bool TResultModel::StartSort(int AColumn, bool ADescending)
{
    return StartJob(AColumn, QStringLiteral("Сортировка..."),
                    QStringLiteral("Недостаточно памяти для сортировки: порядок строк не изменён."),
                    [this, list = FList, rows = FRows, AColumn, ADescending](const std::atomic<bool> &AStop) -> TApply {
        auto order = std::make_shared<std::vector<TRow>>(
            SortedRows(*list, rows, AColumn, ADescending, &AStop));
        return [this, order, AColumn, ADescending] {
            ApplyOrder(std::move(*order), AColumn, ADescending);
        };
    });
}

bool TResultModel::StartFilter(int AColumn, const QString &AText)
{
    return StartJob(AColumn, QStringLiteral("Фильтр..."),
                    QStringLiteral("Недостаточно памяти для фильтра: строки не скрыты."),
                    [this, list = FList, rows = FRows, hidden = FHidden, AColumn, AText](const std::atomic<bool> &AStop) -> TApply {
        auto mismatch = std::make_shared<std::vector<uint8_t>>(
            Mismatches(*list, rows, hidden, AColumn, AText, &AStop));
        return [this, mismatch] { ApplyHidden(*mismatch); };
    });
}

bool TResultModel::StartJob(int AColumn, const QString &AText, const QString &ANoMemoryText,
                            TWork AWork)
{
    if (!FComplete || Busy() || AColumn < 0 || AColumn >= FList->ColumnCount())
        return false;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FJobStop = stop;
    FJobText = AText;
    // The job reads the list and copies of the model's state, never the model itself;
    // what it hands back is applied here, unless the job was given up by then.
    struct TOutcome {
        TApply Apply;
        bool OutOfMemory = false;
    };
    platform::RunInBackground(
        this,
        [stop, work = std::move(AWork)]() -> TOutcome {
            try {
                return {work(*stop)};
            } catch (const TSortStopped &) {
                return {};
            } catch (const std::bad_alloc &) {
                return {{}, true};
            }
        },
        [this, stop, ANoMemoryText](const TOutcome &AOutcome) {
            if (FJobStop != stop)
                return;
            FJobStop.reset();
            if (AOutcome.Apply)
                AOutcome.Apply();
            // Without memory for the job the grid stays as it was, and says why.
            emit JobEnded(bool(AOutcome.Apply), AOutcome.OutOfMemory ? ANoMemoryText : QString());
        });
    return true;
}

void TResultModel::StopJob()
{
    if (!FJobStop)
        return;
    FJobStop->store(true);
    FJobStop.reset();
    emit JobEnded(false, {});
}

void TResultModel::ApplyOrder(std::vector<TRow> AOrder, int AColumn, bool ADescending)
{
    // A layout change, not a reset: the grid keeps its rows' geometry, and its current
    // cell and selection move with their rows. The row header is told it need not
    // follow: it would walk all its rows before and after to carry their heights and
    // hidden states along, and here rows are all of one height and none is hidden.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::HorizontalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> listRows;
    for (const QModelIndex &index : before)
        listRows.push_back(ListRow(index.row()));
    FOrder = std::move(AOrder);
    FSortColumn = AColumn;
    FSortDescending = ADescending;
    FFocusedRow = -1;
    RebuildShown();
    const std::vector<int> positions = Positions(listRows);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(positions[i] >= 0 ? index(positions[i], before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::HorizontalSortHint);
}

void TResultModel::ApplyHidden(const std::vector<uint8_t> &AMismatch)
{
    beginResetModel();
    if (FHidden.empty())
        FHidden.assign(FRows, 0);
    for (size_t row = 0; row < AMismatch.size(); ++row)
        FHidden[row] |= AMismatch[row];
    FFocusedRow = -1;
    RebuildShown();
    endResetModel();
}

void TResultModel::ResetFilter()
{
    beginResetModel();
    FHidden.clear();
    FShown.clear();
    FFocusedRow = -1;
    endResetModel();
}

void TResultModel::Unhide(size_t AListRow)
{
    if (!IsHidden(AListRow))
        return;
    beginResetModel();
    FHidden[AListRow] = 0;
    RebuildShown();
    FFocusedRow = -1;
    endResetModel();
}

void TResultModel::SetFocusedRow(int APosition)
{
    if (APosition == FFocusedRow)
        return;
    const int old = FFocusedRow;
    FFocusedRow = APosition;
    const int last = columnCount() - 1;
    if (old >= 0 && old < rowCount())
        emit dataChanged(index(old, 0), index(old, last), {Qt::BackgroundRole});
    if (APosition >= 0 && APosition < rowCount())
        emit dataChanged(index(APosition, 0), index(APosition, last), {Qt::BackgroundRole});
}

void TResultModel::SetAllSelected(bool AValue)
{
    // Rows still arriving are not in the grid yet and stay unmarked.
    FList->SetAllSelected(AValue);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole});
}

void TResultModel::ToggleSelected(int APosition)
{
    if (APosition < 0 || APosition >= rowCount())
        return;
    const size_t row = ListRow(APosition);
    FList->SetSelected(row, !FList->Selected(row));
    emit dataChanged(index(APosition, 0), index(APosition, columnCount() - 1),
                     {Qt::BackgroundRole});
}

QString TResultModel::MarkedRowsText() const
{
    QString text;
    for (size_t i = 0; i < FRows; ++i) {
        const size_t row = OrderedRow(i);
        if (!FList->Selected(row))
            continue;
        for (int j = 0; j < FList->ColumnCount(); ++j) {
            text += FullText(FList->Value(row, j));
            text += QLatin1Char(';');
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

bool TResultModel::Find(const QString &AText, bool ABack, size_t &AOrderIndex, int &AColumn) const
{
    const size_t rows = FRows;
    const int columns = FList->ColumnCount();
    if (AText.isEmpty() || rows == 0 || columns == 0)
        return false;
    auto matches = [&](size_t AIndex, int AColumnIndex) {
        return SearchText(FList->Value(OrderedRow(AIndex), AColumnIndex))
            .contains(AText, Qt::CaseInsensitive);
    };
    if (!ABack) {
        for (size_t i = AOrderIndex; i < rows; ++i)
            for (int j = i == AOrderIndex ? AColumn + 1 : 0; j < columns; ++j)
                if (matches(i, j)) {
                    AOrderIndex = i;
                    AColumn = j;
                    return true;
                }
    } else {
        for (size_t i = AOrderIndex + 1; i-- > 0;)
            for (int j = i == AOrderIndex ? AColumn - 1 : columns - 1; j >= 0; --j)
                if (matches(i, j)) {
                    AOrderIndex = i;
                    AColumn = j;
                    return true;
                }
    }
    return false;
}

QString TResultModel::StatusText(int APosition, int AGrid, int AGrids) const
{
    if (Busy())
        return FJobText;
    QString text;
    if (IsFiltered()) {
        const int visible = VisibleRows();
        const int position = APosition >= 0 && APosition < visible ? APosition + 1 : visible;
        text = QStringLiteral("Запись %1 из %2 (фильтр)").arg(position).arg(visible);
    } else if (APosition >= 0) {
        text = QStringLiteral("Запись %1 из %2").arg(APosition + 1).arg(TotalRows());
    } else {
        return TotalRows() > 0 ? QString() : QStringLiteral("Пустой набор записей");
    }
    if (FSortColumn >= 0)
        text += QStringLiteral(" (sort by %1%2)")
                    .arg(FList->ColList[FSortColumn],
                         FSortDescending ? QStringLiteral(" desc") : QString());
    if (AGrids > 1)
        text += QStringLiteral(" (таблица %1 из %2)").arg(AGrid).arg(AGrids);
    return text;
}
