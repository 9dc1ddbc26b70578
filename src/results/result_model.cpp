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

void TResultModel::Grow()
{
    if (FComplete)
        return;
    // Complete first: every row counted before the end is then counted below.
    const bool complete = FList->Complete();
    const size_t rows = FList->RowCount();
    if (rows > FRows) {
        beginInsertRows({}, static_cast<int>(FRows), static_cast<int>(rows - 1));
        FRows = rows;
        endInsertRows();
    }
    FComplete = complete;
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
    const std::vector<TRow> *shown = IsFiltered() ? &FShown : FOrder.get();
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

namespace
{
using TRow = TResultList::TRow;

// The list row at AIndex in AOrder (null: fetch order).
size_t InOrder(const std::vector<TRow> *AOrder, size_t AIndex)
{
    return AOrder ? (*AOrder)[AIndex] : AIndex;
}

// The list rows among the first ARows not hidden in AHidden, in AOrder (null: fetch
// order); none when AHidden is null.
std::vector<TRow> ShownRows(const std::vector<TRow> *AOrder, size_t ARows,
                            const std::vector<uint8_t> *AHidden)
{
    std::vector<TRow> shown;
    if (!AHidden)
        return shown;
    for (size_t i = 0; i < ARows; ++i) {
        const size_t row = InOrder(AOrder, i);
        if (!(*AHidden)[row])
            shown.push_back(static_cast<TRow>(row));
    }
    return shown;
}

// AHidden (null: nothing hidden) with the rows among the first ARows of AList whose
// shown text in AColumn differs from AText hidden as well.
std::vector<uint8_t> HiddenAfterFilter(const TResultList &AList, size_t ARows,
                                       const std::vector<uint8_t> *AHidden, int AColumn,
                                       const QString &AText, const std::atomic<bool> &AStop)
{
    std::vector<uint8_t> hidden = AHidden ? *AHidden : std::vector<uint8_t>(ARows, 0);
    for (size_t row = 0; row < ARows; ++row) {
        if ((row & 0xFFFF) == 0 && AStop.load(std::memory_order_relaxed))
            throw TSortStopped();
        if (!hidden[row] && DisplayText(AList.Value(row, AColumn)) != AText)
            hidden[row] = 1;
    }
    return hidden;
}

// The next cell after (AFrom, AColumn), AFrom an index in AOrder (null: fetch order)
// over the first ARows rows of AList, whose full text contains AText without regard to
// case; with AFrom none, from before the first (after the last) cell, and with AColumn
// -1 from before the first (after the last) cell of row AFrom. The cell's grid row
// counts the rows before it that AHidden (null: nothing hidden) does not hide.
std::optional<TResultModel::TFound>
FindCell(const TResultList &AList, size_t ARows, const std::vector<TRow> *AOrder,
         const std::vector<uint8_t> *AHidden, const QString &AText, bool ABack,
         std::optional<size_t> AFrom, int AColumn, const std::atomic<bool> &AStop)
{
    const int columns = AList.ColumnCount();
    if (AText.isEmpty() || ARows == 0 || columns == 0)
        return std::nullopt;
    const auto listRow = [&](size_t AIndex) { return InOrder(AOrder, AIndex); };
    const auto matches = [&](size_t AIndex, int AColumnIndex) {
        return SearchText(AList.Value(listRow(AIndex), AColumnIndex))
            .contains(AText, Qt::CaseInsensitive);
    };
    const auto found = [&](size_t AIndex, int AColumnIndex) {
        size_t position = AIndex;
        if (AHidden)
            for (size_t i = 0; i < AIndex; ++i)
                position -= (*AHidden)[listRow(i)];
        return TResultModel::TFound{listRow(AIndex), static_cast<int>(position), AColumnIndex};
    };
    const auto stopped = [&](size_t AIndex) {
        return (AIndex & 0xFFF) == 0 && AStop.load(std::memory_order_relaxed);
    };
    if (!ABack) {
        const size_t first = AFrom.value_or(0);
        for (size_t i = first; i < ARows; ++i) {
            if (stopped(i))
                throw TSortStopped();
            for (int j = AFrom && i == first ? std::max(AColumn, -1) + 1 : 0; j < columns; ++j)
                if (matches(i, j))
                    return found(i, j);
        }
    } else {
        const size_t last = AFrom.value_or(ARows - 1);
        for (size_t i = last + 1; i-- > 0;) {
            if (stopped(i))
                throw TSortStopped();
            for (int j = AFrom && i == last && AColumn >= 0 ? AColumn - 1 : columns - 1; j >= 0;
                 --j)
                if (matches(i, j))
                    return found(i, j);
        }
    }
    return std::nullopt;
}

// The text of the rows AMarks marks among the first ARows of AList, in AOrder (null:
// fetch order).
QString MarkedText(const TResultList &AList, size_t ARows, const std::vector<TRow> *AOrder,
                   const std::vector<uint8_t> &AMarks, const std::atomic<bool> &AStop)
{
    QString text;
    for (size_t i = 0; i < ARows; ++i) {
        if ((i & 0xFFFF) == 0 && AStop.load(std::memory_order_relaxed))
            throw TSortStopped();
        const size_t row = InOrder(AOrder, i);
        if (!AMarks[row])
            continue;
        for (int j = 0; j < AList.ColumnCount(); ++j) {
            text += FullText(AList.Value(row, j));
            text += QLatin1Char(';');
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}
} // namespace

bool TResultModel::CanArrange(int AColumn) const
{
    return FComplete && !Busy() && AColumn >= 0 && AColumn < FList->ColumnCount();
}

TResultModel::TWork TResultModel::SortWork(int AColumn, bool ADescending)
{
    return [this, list = FList, rows = FRows, hidden = FHidden, AColumn,
            ADescending](const std::atomic<bool> &AStop) -> TApply {
        TOrder order = std::make_shared<const std::vector<TRow>>(
            SortedRows(*list, rows, AColumn, ADescending, &AStop));
        auto shown =
            std::make_shared<std::vector<TRow>>(ShownRows(order.get(), rows, hidden.get()));
        return [this, order, shown, AColumn, ADescending] {
            ApplyOrder(order, std::move(*shown), AColumn, ADescending);
        };
    };
}

TResultModel::TWork TResultModel::FilterWork(int AColumn, const QString &AText)
{
    return [this, list = FList, rows = FRows, order = FOrder, hidden = FHidden, AColumn,
            AText](const std::atomic<bool> &AStop) -> TApply {
        THidden after = std::make_shared<const std::vector<uint8_t>>(
            HiddenAfterFilter(*list, rows, hidden.get(), AColumn, AText, AStop));
        auto shown = std::make_shared<std::vector<TRow>>(ShownRows(order.get(), rows, after.get()));
        return [this, after, shown] { ApplyHidden(after, std::move(*shown)); };
    };
}

TResultModel::TWork TResultModel::FindWork(const QString &AText, bool ABack, int APosition,
                                           int AColumn)
{
    const std::optional<size_t> from =
        APosition >= 0 && APosition < rowCount() ? std::optional(ListRow(APosition)) : std::nullopt;
    return [this, list = FList, rows = FRows, order = FOrder, hidden = FHidden, AText, ABack, from,
            AColumn](const std::atomic<bool> &AStop) -> TApply {
        // The start is looked for here, not on the window thread: in a sorted list it
        // takes a walk over the order.
        std::optional<size_t> index = from;
        if (from && order)
            index = std::find(order->begin(), order->end(), TRow(*from)) - order->begin();
        const std::optional<TFound> found =
            FindCell(*list, rows, order.get(), hidden.get(), AText, ABack, index, AColumn, AStop);
        return [this, found] { ApplyFound(found); };
    };
}

TResultModel::TWork TResultModel::CopyMarkedWork()
{
    return [this, list = FList, rows = FRows, order = FOrder,
            marks = std::make_shared<const std::vector<uint8_t>>(FList->Marks(FRows))](
               const std::atomic<bool> &AStop) -> TApply {
        auto text = std::make_shared<QString>(MarkedText(*list, rows, order.get(), *marks, AStop));
        return [this, text] { FMarkedText = std::move(*text); };
    };
}

void TResultModel::Sort(int AColumn, bool ADescending)
{
    if (CanArrange(AColumn))
        SortWork(AColumn, ADescending)(std::atomic<bool>(false))();
}

void TResultModel::Filter(int AColumn, const QString &AText)
{
    if (CanArrange(AColumn))
        FilterWork(AColumn, AText)(std::atomic<bool>(false))();
}

void TResultModel::Find(const QString &AText, bool ABack, int APosition, int AColumn)
{
    if (!Busy())
        FindWork(AText, ABack, APosition, AColumn)(std::atomic<bool>(false))();
}

bool TResultModel::StartSort(int AColumn, bool ADescending)
{
    return CanArrange(AColumn) &&
           StartJob(QStringLiteral("Сортировка..."),
                    QStringLiteral("Недостаточно памяти для сортировки: порядок строк не изменён."),
                    SortWork(AColumn, ADescending));
}

bool TResultModel::StartFilter(int AColumn, const QString &AText)
{
    return CanArrange(AColumn) &&
           StartJob(QStringLiteral("Фильтр..."),
                    QStringLiteral("Недостаточно памяти для фильтра: строки не скрыты."),
                    FilterWork(AColumn, AText));
}

bool TResultModel::StartFind(const QString &AText, bool ABack, int APosition, int AColumn)
{
    return !Busy() &&
           StartJob(QStringLiteral("Поиск..."), QStringLiteral("Недостаточно памяти для поиска."),
                    FindWork(AText, ABack, APosition, AColumn));
}

bool TResultModel::StartCopyMarked()
{
    return !Busy() &&
           StartJob(QStringLiteral("Копирование..."),
                    QStringLiteral("Недостаточно памяти для копирования."), CopyMarkedWork());
}

bool TResultModel::StartJob(const QString &AText, const QString &ANoMemoryText, TWork AWork)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    FJobStop = stop;
    FJobText = AText;
    // The job reads the list and the order and hidden rows as they were, never the
    // model itself; what it hands back is applied here, unless the job was given up by
    // then.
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

void TResultModel::ApplyOrder(TOrder AOrder, std::vector<TRow> AShown, int AColumn,
                              bool ADescending)
{
    // A layout change, not a reset: the grid's current cell and selection move with
    // their rows. Only rows move, so the column header is told it need not follow.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> listRows;
    for (const QModelIndex &index : before)
        listRows.push_back(ListRow(index.row()));
    FOrder = std::move(AOrder);
    FShown = std::move(AShown);
    FSortColumn = AColumn;
    FSortDescending = ADescending;
    FFocusedRow = -1;
    const std::vector<int> positions = Positions(listRows);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(positions[i] >= 0 ? index(positions[i], before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TResultModel::ApplyHidden(THidden AHidden, std::vector<TRow> AShown)
{
    beginResetModel();
    FHidden = std::move(AHidden);
    FShown = std::move(AShown);
    FFocusedRow = -1;
    endResetModel();
}

void TResultModel::ResetFilter()
{
    beginResetModel();
    FHidden.reset();
    FShown = {};
    FFocusedRow = -1;
    endResetModel();
}

void TResultModel::ApplyFound(const std::optional<TFound> &AFound)
{
    FFound = AFound;
    if (!AFound || !IsHidden(AFound->ListRow))
        return;
    // The row found comes back among the shown ones, where the search placed it.
    auto hidden = std::make_shared<std::vector<uint8_t>>(*FHidden);
    (*hidden)[AFound->ListRow] = 0;
    beginInsertRows({}, AFound->Position, AFound->Position);
    FHidden = std::move(hidden);
    FShown.insert(FShown.begin() + AFound->Position, static_cast<TRow>(AFound->ListRow));
    if (FFocusedRow >= AFound->Position)
        ++FFocusedRow;
    endInsertRows();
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

QString TResultModel::MarkedRowsText()
{
    if (Busy())
        return {};
    CopyMarkedWork()(std::atomic<bool>(false))();
    return TakeMarkedText();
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
