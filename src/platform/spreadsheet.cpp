/*
 * Implements the shared side of TRange and TSpreadsheet: each TRange member hands its corner cells
 * to the matching protected virtual of the spreadsheet it came from, so the concrete target does
 * the work, while the value setters first check that the data's shape fits the range and throw
 * TError otherwise.
 */
#include "platform/spreadsheet.h"

#include "platform/error.h"

#include <algorithm>

namespace platform
{

// The smallest block covering both ranges: cells at row 2, column 3 and row 5, column 1 give Top
// 2, Left 1, Bottom 5, Right 3.
TRange TSpreadsheet::Range(const TRange &AFrom, const TRange &ATo)
{
    const TCellRange &a = AFrom.Area();
    const TCellRange &b = ATo.Area();
    return TRange(*this, {std::min(a.Top, b.Top), std::min(a.Left, b.Left),
                          std::max(a.Bottom, b.Bottom), std::max(a.Right, b.Right)});
}

void TRange::SetNumberFormat(const QString &AFormat) const
{
    Target->SetNumberFormat(Cells, AFormat);
}

void TRange::SetValue(const QString &AText) const
{
    Target->SetText(Cells, AText);
}

void TRange::SetValue(const QStringList &ATexts) const
{
    // Three texts need a range exactly one row high and three columns wide.
    if (Cells.Rows() != 1 || Cells.Columns() != ATexts.size())
        throw TError(QStringLiteral("Строка значений не совпадает с диапазоном ячеек."));
    Target->SetTexts(Cells, ATexts);
}

void TRange::SetValue(std::shared_ptr<const TColumnValues> AValues) const
{
    // The column's Count must equal the range's row count, or nothing is written.
    if (Cells.Columns() != 1 || Cells.Rows() != AValues->Count())
        throw TError(QStringLiteral("Столбец значений не совпадает с диапазоном ячеек."));
    Target->SetColumn(Cells, std::move(AValues));
}

void TRange::SetBold() const
{
    Target->SetBold(Cells);
}

void TRange::SetHorizontalAlignment(THorizontalAlignment AAlignment) const
{
    Target->SetHorizontalAlignment(Cells, AAlignment);
}

void TRange::AutoFit() const
{
    Target->AutoFit(Cells);
}

void TRange::SetBorders(TLineStyle AStyle) const
{
    Target->SetBorders(Cells, AStyle);
}

} // namespace platform
