/*
 * Turns a result panel's blocks into spreadsheet cells. TTransfer walks the blocks in order and
 * writes message lines into column A. It writes each grid as a header row plus one TGridColumn per
 * field, from which the target pulls values one row at a time. Every value read goes through
 * ExportValue, which picks a number, boolean or text conversion from the column's variant type. A
 * TExportControl is shared with the window: TGridColumn::Value reads under its Reading lock,
 * throws platform::TStopped once Stopped is set, and counts RowsDone for the progress.
 * ExportToExcel prepares the target, runs the transfer and shows the target at the end.
 */
#include "results/excel_export.h"

#include "platform/error.h"

#include "results/result_list.h"
#include "results/result_model.h"
#include "results/utils.h"

#include <charconv>
#include <cmath>

using platform::TCellValue;

// The flag is raised first and the lock taken after. So by the time Stop returns, any Value call
// already inside the lock has finished, and every later call sees the flag and throws before
// touching the rows. The lock is let go again on return.
void TExportControl::Stop()
{
    Stopped = true;
    // A value being read when the stop came is finished under the lock.
    std::lock_guard lock(Reading);
}

namespace
{

TCellValue Number(double AValue)
{
    return {TCellValue::cvNumber, AValue, {}};
}

TCellValue Text(std::string &ABuffer)
{
    return {TCellValue::cvText, 0, ABuffer};
}

// Used for kinds with no direct cell form: the value's display text, converted to UTF-8 into
// ABuffer.
TCellValue TextOf(const db::TValue &AValue, std::string &ABuffer)
{
    const QByteArray text = ValueToText(AValue).toUtf8();
    ABuffer.assign(text.constData(), size_t(text.size()));
    return Text(ABuffer);
}

// A text that is a number and nothing else, blanks around it allowed.
bool ParseNumber(std::string_view AText, double &AValue)
{
    // Only spaces and tabs are trimmed. Then one leading '+' is dropped before from_chars reads
    // the rest. Example: " +12.5\t" becomes "12.5" and gives 12.5.
    while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t'))
        AText.remove_prefix(1);
    while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t'))
        AText.remove_suffix(1);
    if (!AText.empty() && AText.front() == '+')
        AText.remove_prefix(1);
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
    // An empty text is refused, and so is any trailing character from_chars left unread: "12abc"
    // fails because parsing stops at 'a'.
    return !AText.empty() && error == std::errc() && end == AText.data() + AText.size();
}

TCellValue NumberValue(const db::TValue &AValue, std::string &ABuffer)
{
    using db::TValue;
    double number = 0;
    switch (AValue.Kind()) {
    case TValue::vkBoolean:
        return Number(AValue.AsBoolean() ? 1 : 0);
    case TValue::vkInt64:
        return Number(double(AValue.AsInt64()));
    case TValue::vkUInt64:
        return Number(double(AValue.AsUInt64()));
    case TValue::vkCurrency:
        // Currency is held as an integer scaled by 10000, so a stored 123450000 becomes the number
        // 12345.
        return Number(double(AValue.AsInt64()) / 10000);
    case TValue::vkSingle:
    case TValue::vkDouble:
        number = AValue.Kind() == TValue::vkSingle ? AValue.AsSingle() : AValue.AsDouble();
        // A workbook has no NaN or infinity: the value's own text says what it was.
        return std::isfinite(number) ? Number(number) : TextOf(AValue, ABuffer);
    case TValue::vkDecimal:
    case TValue::vkText:
        // Decimals and texts are parsed from their bytes. Any other kind in a numeric column, such
        // as a date or a byte array, gives an empty cell.
        return ParseNumber(AValue.Bytes(), number) ? Number(number) : TCellValue{};
    default:
        return {};
    }
}

// Boolean columns accept three things. A real boolean is taken as it is. The words true and false
// count in any case once trimmed. Otherwise any value NumberValue turns into a number counts, zero
// as false and anything else as true. So the text "2.5" gives true, while "yes" gives an empty
// cell.
TCellValue BooleanValue(const db::TValue &AValue, std::string &ABuffer)
{
    if (AValue.Kind() == db::TValue::vkBoolean)
        return {TCellValue::cvBoolean, AValue.AsBoolean() ? 1.0 : 0.0, {}};
    if (AValue.Kind() == db::TValue::vkText) {
        const QString text = AValue.TextString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return {TCellValue::cvBoolean, 1, {}};
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return {TCellValue::cvBoolean, 0, {}};
    }
    const TCellValue number = NumberValue(AValue, ABuffer);
    if (number.Kind != TCellValue::cvNumber)
        return {};
    return {TCellValue::cvBoolean, number.Number != 0 ? 1.0 : 0.0, {}};
}

TCellValue TextValue(const db::TValue &AValue, std::string &ABuffer)
{
    using db::TValue;
    // Byte arrays stay empty cells, as does any NULL or empty value. Other kinds become their
    // display text.
    switch (AValue.Kind()) {
    case TValue::vkEmpty:
    case TValue::vkNull:
    case TValue::vkBinary:
        return {};
    case TValue::vkText: {
        // Copied: the grid's rows may go once the read is over.
        const std::string_view bytes = AValue.Bytes();
        ABuffer.assign(bytes.data(), bytes.size());
        return Text(ABuffer);
    }
    default:
        return TextOf(AValue, ABuffer);
    }
}

// One field of a grid's rows in the export's order, converted as the target asks for
// each row. The first field of a block counts the rows done.
class TGridColumn : public platform::TColumnValues
{
public:
    // VarType is worked out once per column from the list's field type, so each row only converts.
    // Rows shares the block's snapshot of row numbers and keeps it alive while the target holds
    // the column.
    TGridColumn(const TExportBlock &ABlock, size_t AFirst, int64_t ACount, int AColumn,
                TExportControl &AControl)
        : List(*ABlock.List), Rows(ABlock.Rows), First(AFirst), Size(ACount), Column(AColumn),
          VarType(ExcelVarType(ABlock.List->TypeList[size_t(AColumn)])), Control(AControl)
    {
    }

    int64_t Count() const override { return Size; }

    // ARow counts from 0 within this sheet part, and First shifts it into the block's snapshot,
    // whose entry is the list row read. Only column 0 adds to RowsDone, so each row is counted
    // once however many fields it has.
    TCellValue Value(int64_t ARow, std::string &ABuffer) const override
    {
        std::lock_guard lock(Control.Reading);
        if (Control.Stopped.load(std::memory_order_relaxed))
            throw platform::TStopped();
        if (Column == 0)
            Control.RowsDone.fetch_add(1, std::memory_order_relaxed);
        return ExportValue(List.Value((*Rows)[First + size_t(ARow)], Column), VarType, ABuffer);
    }

private:
    const TResultList &List;
    std::shared_ptr<const std::vector<size_t>> Rows;
    size_t First;
    int64_t Size;
    int Column;
    int VarType;
    TExportControl &Control;
};

// The transfer itself; the caller opens and closes the target around it.
class TTransfer
{
public:
    TTransfer(platform::TSpreadsheet &ATarget, TExportControl &AControl)
        : Target(ATarget), Control(AControl), SheetRows(ATarget.SheetRows())
    {
    }

    void Run(const std::vector<TExportBlock> &ABlocks)
    {
        for (const TExportBlock &block : ABlocks) {
            if (Control.Stopped)
                throw platform::TStopped();
            if (block.List)
                Grid(block);
            else
                Lines(block.Lines);
            // Row is bumped without NextRow. If this runs past SheetRows, the next block's first
            // NextRow opens a new sheet.
            ++Row; // an empty row between blocks
        }
    }

private:
    void NextRow()
    {
        if (++Row > SheetRows)
            NewSheet();
    }

    void NewSheet()
    {
        Target.AddSheet();
        Row = 1;
    }

    // The text format "@" is set before the value, so a line that looks like a number or a date is
    // kept as written.
    void Lines(const QStringList &ALines)
    {
        for (const QString &line : ALines) {
            NextRow();
            const platform::TRange cell = Target.Cells(Row, 1);
            cell.SetNumberFormat(QStringLiteral("@"));
            cell.SetValue(line);
        }
    }

    // Worked case with SheetRows 10, 20 rows, and the header landing on row 3. Data fills rows 4
    // to 10 (count 7). On a new sheet the header goes to row 1 and rows 2 to 10 take 9 more. A
    // third sheet gets the header and the last 4. A grid with no rows still writes its header
    // once.
    void Grid(const TExportBlock &ABlock)
    {
        const TResultList &list = *ABlock.List;
        const int columns = list.ColumnCount();
        if (columns == 0)
            return;
        const auto rows = int64_t(ABlock.Rows->size());
        int64_t first = 0;
        do {
            NextRow();
            // A header needs a row for its data under it on the same sheet.
            if (rows > first && Row == SheetRows)
                NewSheet();
            // count never exceeds SheetRows - Row. With the header at Row and data from Row + 1,
            // the data ends on the sheet's last row at most.
            const int64_t count = std::min(rows - first, SheetRows - Row);
            const platform::TRange header =
                Target.Range(Target.Cells(Row, 1), Target.Cells(Row, columns));
            header.SetValue(list.ColList);
            header.SetBold();
            header.SetHorizontalAlignment(platform::haCenter);
            ++Row;
            // The count > 0 test skips the data ranges of an empty part, whose range would
            // otherwise end above its start.
            for (int column = 0; column < columns && count > 0; ++column) {
                const platform::TRange data = Target.Range(
                    Target.Cells(Row, column + 1), Target.Cells(Row + count - 1, column + 1));
                data.SetNumberFormat(ExcelNumberFormat(ExcelVarType(list.TypeList[size_t(column)])));
                data.SetValue(std::make_shared<TGridColumn>(ABlock, size_t(first), count, column,
                                                            Control));
            }
            // The fitted, bordered range spans the header and this part's data. With no data it is
            // only the header row.
            const platform::TRange whole =
                Target.Range(Target.Cells(Row - 1, 1), Target.Cells(Row + count - 1, columns));
            whole.AutoFit();
            whole.SetBorders(platform::lsContinuous);
            // Row is left on the last data row (on the header when count is 0), so the next
            // NextRow or the block's trailing ++Row goes on from there.
            Row += count - 1;
            first += count;
            // The rest goes on at the top of a new sheet, under the header again.
            if (first < rows) {
                Target.AddSheet();
                // Row 0, so that the next pass's NextRow puts the repeated header on row 1.
                Row = 0;
            }
        } while (first < rows);
    }

    platform::TSpreadsheet &Target;
    TExportControl &Control;
    const int64_t SheetRows;
    int64_t Row = 1;
};

// The closing step: the target shown with what it got.
void Finish(platform::TSpreadsheet &ATarget)
{
    ATarget.SetVisible(true);
    ATarget.SetWindowState(platform::wsNormal);
    ATarget.SetScreenUpdating(true);
    ATarget.SetDisplayHorizontalScrollBar(true);
}

} // namespace

// The row numbers are copied now, so a later sort or filter of the grid does not change what is
// exported. Entry i of the copy is the list row shown at position i.
TExportBlock GridBlock(const TResultModel &AModel)
{
    auto rows = std::make_shared<std::vector<size_t>>();
    rows->reserve(size_t(AModel.VisibleRows()));
    for (int position = 0; position < AModel.VisibleRows(); ++position)
        rows->push_back(AModel.ListRow(position));
    TExportBlock block;
    block.List = &AModel.List();
    block.Rows = std::move(rows);
    return block;
}

// NULL and empty values give an empty cell in any column. Variant types 3 and 5 take the numeric
// conversion, 11 the boolean one, and every other type the text one.
TCellValue ExportValue(const db::TValue &AValue, int AVarType, std::string &ABuffer)
{
    if (AValue.IsNull() || AValue.IsEmpty())
        return {};
    switch (AVarType) {
    case 3:
    case 5:
        return NumberValue(AValue, ABuffer);
    case 11:
        return BooleanValue(AValue, ABuffer);
    default:
        return TextValue(AValue, ABuffer);
    }
}

void ExportToExcel(const std::vector<TExportBlock> &ABlocks, platform::TSpreadsheet &ATarget,
                   TExportControl &AControl)
{
    try {
        // The target is minimized and screen updating is turned off before any cell is written.
        // Finish undoes both at the end.
        ATarget.SetWindowState(platform::wsMinimized);
        ATarget.AddWorkbook();
        ATarget.SetScreenUpdating(false);
        TTransfer(ATarget, AControl).Run(ABlocks);
    } catch (const platform::TStopped &) {
        // A stop leaves the target as it is, without Finish.
        throw;
    } catch (...) {
        // What was written is shown all the same; the first error is the one reported.
        try {
            Finish(ATarget);
        } catch (...) {
        }
        throw;
    }
    Finish(ATarget);
}
