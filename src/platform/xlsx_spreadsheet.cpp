/*
 * Records each value and formatting call as a range operation on the current sheet, and only when
 * the workbook is made visible turns them into an .xlsx file through libxlsxwriter in
 * constant-memory mode. Add checks a range and appends the operation to the last sheet's list.
 * Write runs WriteSheet for each sheet, which splits the rows at every range's top and bottom,
 * merges the operations covering each run into per-column state, and writes the cells row by row.
 * Formats are built on demand and shared by key, and fitted widths are gathered while writing and
 * set at the end. Discard frees an unwritten workbook and deletes its file.
 */
#include "platform/xlsx_spreadsheet.h"

#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <xlsxwriter.h>

namespace platform
{

namespace
{

// A cell holds at most this many characters.
constexpr size_t MaxCellChars = 32'767;

// True for a UTF-8 continuation byte (10xxxxxx), which never starts a character.
bool IsContinuation(char AByte)
{
    return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80;
}

// Counts characters as the bytes that start one: the two bytes of "é" count as 1.
size_t CharCount(std::string_view AText)
{
    return size_t(std::count_if(AText.begin(), AText.end(), [](char c) { return !IsContinuation(c); }));
}

// AText cut to the characters a cell holds, at a character's start.
void CutToCell(std::string &AText)
{
    // A text has no more characters than bytes, so one of at most MaxCellChars bytes needs no
    // scan.
    if (AText.size() <= MaxCellChars)
        return;
    size_t chars = 0;
    // The cut falls on the byte that starts character MaxCellChars + 1, so no multibyte character
    // is split; a long byte string with few enough characters stays whole.
    for (size_t i = 0; i < AText.size(); ++i)
        if (!IsContinuation(AText[i]) && ++chars > MaxCellChars) {
            AText.resize(i);
            return;
        }
}

// The characters a number takes in its format: grouped digits, and two decimals in the
// formats that have them; the general format shows up to 11 significant digits.
double NumberChars(double AValue, const QByteArray &AFormat)
{
    // Grouped formats: digits of the rounded magnitude, one separator per three digits, three for
    // the point and two decimals, one for a minus. For -1234.5 in "#,##0.00": whole 1235, 4
    // digits, 1 separator, 3, 1 sign, giving 9, as in "-1,234.50".
    if (AFormat.startsWith("#,##0")) {
        const double whole = std::floor(std::fabs(AValue) + 0.5);
        int digits = 1;
        // The cap of 309 digits, past the largest finite double, also ends the loop for an
        // infinite value.
        for (double limit = 10; whole >= limit && digits < 309; limit *= 10)
            ++digits;
        const int decimals = AFormat.indexOf('.') >= 0 ? 3 : 0;
        return digits + (digits - 1) / 3 + decimals + (AValue < 0 ? 1 : 0);
    }
    // Other formats count the general form with at most 11 significant digits: 0.1 gives "0.1", 3
    // characters.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, AValue,
                                   std::chars_format::general, 11).ptr;
    return double(end - buffer);
}

// Turns a libxlsxwriter error code into a TError carrying the library's message.
void Check(lxw_error AError)
{
    if (AError != LXW_NO_ERROR)
        throw TError(QStringLiteral("Ошибка записи книги: %1").arg(QString::fromUtf8(lxw_strerror(AError))));
}

} // namespace

// What the ranges give one column in a run of rows that the same ranges cover.
struct TXlsxSpreadsheet::TColumnState {
    int Column = 0;
    // The op that gives this column its values (a text, a list of texts or a column block); null
    // when none does.
    const TOp *Value = nullptr;
    // Points into the latest number-format op's Text, read while that sheet's op list is left
    // unchanged.
    const QByteArray *NumberFormat = nullptr;
    bool Bold = false;
    bool Center = false;
    bool Border = false;
    // Set by AutoFit: the values written in this column then count toward its width.
    bool Fit = false;
    // Resolved once per run of rows by Format; null keeps the default cell format.
    lxw_format *CellFormat = nullptr;
};

TXlsxSpreadsheet::TXlsxSpreadsheet(const QString &AFileName,
                                   std::function<void(const QString &)> AShow)
    : FileName(AFileName), Show(std::move(AShow))
{
}

TXlsxSpreadsheet::~TXlsxSpreadsheet()
{
    // Does nothing after Write, since Book is null once workbook_close has it.
    Discard();
}

void TXlsxSpreadsheet::Discard()
{
    if (!Book)
        return;
    lxw_workbook_free(Book);
    Book = nullptr;
    // Deletes whatever the library may already have put on disk of the unwritten workbook.
    QFile::remove(FileName);
}

void TXlsxSpreadsheet::AddWorkbook()
{
    if (Book)
        return;
    // The rows' temporary files go beside the workbook, not to a shared folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(FileName).absolutePath());
    lxw_workbook_options options{};
    // The library streams rows to temporary files, so memory does not grow with the sheet, but
    // rows must come strictly in order.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(folder.constData());
    Book = workbook_new_opt(QFile::encodeName(FileName).constData(), &options);
    if (!Book)
        throw TError(QStringLiteral("Не удалось создать книгу %1.").arg(FileName));
    // A new workbook starts with one sheet, so range calls can follow AddWorkbook directly.
    AddSheet();
}

void TXlsxSpreadsheet::AddSheet()
{
    if (!Book)
        throw TError(QStringLiteral("Книга не создана."));
    lxw_worksheet *sheet = workbook_add_worksheet(Book, nullptr);
    if (!sheet)
        throw TError(QStringLiteral("Не удалось добавить лист в книгу."));
    Worksheets.push_back(sheet);
    // Sheets and Worksheets grow together: index i of one matches index i of the other.
    Sheets.emplace_back();
}

TXlsxSpreadsheet::TOp &TXlsxSpreadsheet::Add(TOpKind AKind, const TCellRange &ACells)
{
    // Ops are read only at write time, so a call after Write is refused rather than lost.
    if (Sheets.empty() || Written)
        throw TError(QStringLiteral("Книга не создана."));
    // Ranges are 1-based and inclusive; an inverted range or one past the sheet's limits is
    // rejected.
    if (ACells.Top < 1 || ACells.Bottom > MaxRows || ACells.Top > ACells.Bottom ||
        ACells.Left < 1 || ACells.Right > MaxColumns || ACells.Left > ACells.Right)
        throw TError(QStringLiteral("Лист вмещает не больше %1 строк и %2 столбцов.")
                         .arg(MaxRows)
                         .arg(MaxColumns));
    // Appended to the last sheet; its position in the list is the call order that later decides
    // which call wins.
    TOp &op = Sheets.back().emplace_back();
    op.Kind = AKind;
    op.Cells = ACells;
    return op;
}

void TXlsxSpreadsheet::SetNumberFormat(const TCellRange &ACells, const QString &AFormat)
{
    Add(okNumberFormat, ACells).Text = AFormat.toUtf8();
}

void TXlsxSpreadsheet::SetText(const TCellRange &ACells, const QString &AText)
{
    Add(okText, ACells).Text = AText.toUtf8();
}

void TXlsxSpreadsheet::SetTexts(const TCellRange &ACells, const QStringList &ATexts)
{
    // Texts[k] goes to column Left + k of every row in the range.
    TOp &op = Add(okTexts, ACells);
    for (const QString &text : ATexts)
        op.Texts.push_back(text.toUtf8());
}

void TXlsxSpreadsheet::SetColumn(const TCellRange &ACells,
                                 std::shared_ptr<const TColumnValues> AValues)
{
    Add(okColumn, ACells).Column = std::move(AValues);
}

void TXlsxSpreadsheet::SetBold(const TCellRange &ACells)
{
    Add(okBold, ACells);
}

void TXlsxSpreadsheet::SetHorizontalAlignment(const TCellRange &ACells, THorizontalAlignment)
{
    // Recorded as centering; the alignment argument is not kept.
    Add(okCenter, ACells);
}

void TXlsxSpreadsheet::AutoFit(const TCellRange &ACells)
{
    Add(okFit, ACells);
}

void TXlsxSpreadsheet::SetBorders(const TCellRange &ACells, TLineStyle)
{
    // Recorded as a thin border on every side; the line style argument is not kept.
    Add(okBorders, ACells);
}

void TXlsxSpreadsheet::SetVisible(bool AVisible)
{
    // Hiding, a missing workbook or a call after the file is written does nothing.
    if (!AVisible || !Book || Written)
        return;
    try {
        Write();
    } catch (...) {
        Discard();
        throw;
    }
    // Show runs only after a successful write.
    Show(FileName);
}

void TXlsxSpreadsheet::Write()
{
    for (size_t sheet = 0; sheet < Sheets.size(); ++sheet)
        WriteSheet(sheet);
    // Closing writes the file and frees the workbook, whatever it returns.
    lxw_workbook *book = Book;
    // Cleared before closing, so Discard, later or in the destructor, never frees the workbook a
    // second time.
    Book = nullptr;
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        // Discard can no longer reach a closed workbook, so the partial file of a failed close is
        // removed here.
        QFile::remove(FileName);
        throw TError(QStringLiteral("Не удалось записать книгу %1: %2")
                         .arg(FileName, QString::fromUtf8(lxw_strerror(error))));
    }
    Written = true;
}

lxw_format *TXlsxSpreadsheet::Format(const TColumnState &AState)
{
    const QByteArray number = AState.NumberFormat ? *AState.NumberFormat : QByteArray();
    // A cell with no number format and none of bold, center or border keeps the default format,
    // given as null.
    if (number.isEmpty() && !AState.Bold && !AState.Center && !AState.Border)
        return nullptr;
    // The number format, a newline, then a 0 or 1 for bold, center and border: "0.00\n101" is bold
    // and bordered.
    const QByteArray key = number + '\n' + char('0' + AState.Bold) + char('0' + AState.Center) +
                           char('0' + AState.Border);
    // Equal keys reuse one lxw_format, so the workbook gets one per combination, not one per run
    // of rows.
    for (const auto &[known, format] : Formats)
        if (known == key)
            return format;
    lxw_format *format = workbook_add_format(Book);
    if (!number.isEmpty())
        format_set_num_format(format, number.constData());
    if (AState.Bold)
        format_set_bold(format);
    if (AState.Center)
        format_set_align(format, LXW_ALIGN_CENTER);
    if (AState.Border)
        format_set_border(format, LXW_BORDER_THIN);
    Formats.emplace_back(key, format);
    return format;
}

void TXlsxSpreadsheet::WriteSheet(size_t ASheet)
{
    const std::vector<TOp> &ops = Sheets[ASheet];
    lxw_worksheet *sheet = Worksheets[ASheet];
    // Rows between two bounds are covered by the same ranges, so each column's value
    // source and format are worked out once per run of rows, not per cell.
    std::vector<int64_t> bounds;
    // Each range opens a run at its top and closes it after its bottom: rows 1-10 and 5-20 give
    // bounds 1, 5, 11, 21 and runs 1-4, 5-10, 11-20.
    for (const TOp &op : ops) {
        bounds.push_back(op.Cells.Top);
        bounds.push_back(op.Cells.Bottom + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Op indexes by top, stable so equal tops keep call order; next walks this list to admit each
    // range when its top is reached.
    std::vector<size_t> byTop(ops.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](size_t a, size_t b) { return ops[a].Cells.Top < ops[b].Cells.Top; });

    std::vector<size_t> active;
    size_t next = 0;
    std::vector<double> widths;
    std::string buffer, text;
    for (size_t bound = 0; bound + 1 < bounds.size(); ++bound) {
        const int64_t top = bounds[bound];
        const int64_t bottom = bounds[bound + 1] - 1;
        // Ranges ending above the run drop out; a gap between ranges, such as rows 3-4 between 1-2
        // and 5-6, leaves nothing active and is skipped.
        std::erase_if(active, [&](size_t i) { return ops[i].Cells.Bottom < top; });
        // Every top is a bound, so each range joins in the run that starts at its top.
        while (next < byTop.size() && ops[byTop[next]].Cells.Top == top)
            active.push_back(byTop[next++]);
        if (active.empty())
            continue;
        // In index order the loop below assigns the latest call's value and number format last;
        // the flags only ever turn on.
        std::sort(active.begin(), active.end()); // call order: later calls win
        // std::map keeps columns ascending, so each row is written left to right.
        std::map<int, TColumnState> byColumn;
        for (const size_t i : active) {
            const TOp &op = ops[i];
            for (int column = op.Cells.Left; column <= op.Cells.Right; ++column) {
                TColumnState &state = byColumn[column];
                state.Column = column;
                switch (op.Kind) {
                case okText:
                case okTexts:
                case okColumn:
                    state.Value = &op;
                    break;
                case okNumberFormat:
                    state.NumberFormat = &op.Text;
                    break;
                case okBold:
                    state.Bold = true;
                    break;
                case okCenter:
                    state.Center = true;
                    break;
                case okFit:
                    state.Fit = true;
                    break;
                case okBorders:
                    state.Border = true;
                    break;
                }
            }
        }
        std::vector<TColumnState> states;
        states.reserve(byColumn.size());
        for (auto &[column, state] : byColumn) {
            state.CellFormat = Format(state);
            // widths is indexed by column minus one and grown to each fitted column; columns never
            // fitted stay 0 and get no width.
            if (state.Fit && widths.size() < size_t(column))
                widths.resize(size_t(column), 0);
            states.push_back(state);
        }
        // An empty format makes NumberChars count the general form.
        static const QByteArray noFormat;
        for (int64_t row = top; row <= bottom; ++row)
            for (const TColumnState &state : states) {
                TCellValue value;
                if (const TOp *op = state.Value) {
                    switch (op->Kind) {
                    case okText:
                        value = {TCellValue::cvText, 0, {op->Text.constData(), size_t(op->Text.size())}};
                        break;
                    case okTexts: {
                        // The column's offset in the range picks its text: with Left 3, column 5
                        // takes Texts[2].
                        const QByteArray &cell = op->Texts[size_t(state.Column - op->Cells.Left)];
                        value = {TCellValue::cvText, 0, {cell.constData(), size_t(cell.size())}};
                        break;
                    }
                    default:
                        // A column block is asked per row by offset from its range's top (row 7 of
                        // a range from row 5 is offset 2), with buffer lent for any text it
                        // builds.
                        value = op->Column->Value(row - op->Cells.Top, buffer);
                        break;
                    }
                }
                // The library counts rows and columns from 0, the ranges from 1.
                const auto r = lxw_row_t(row - 1);
                const auto c = lxw_col_t(state.Column - 1);
                double chars = 0;
                switch (value.Kind) {
                case TCellValue::cvNumber:
                    Check(worksheet_write_number(sheet, r, c, value.Number, state.CellFormat));
                    if (state.Fit)
                        chars = NumberChars(value.Number,
                                            state.NumberFormat ? *state.NumberFormat : noFormat);
                    break;
                case TCellValue::cvBoolean:
                    Check(worksheet_write_boolean(sheet, r, c, value.Number != 0, state.CellFormat));
                    // A boolean counts as five characters, the length of FALSE.
                    chars = 5;
                    break;
                case TCellValue::cvText:
                    // Copied so it can be cut and end in a null for the library; text's capacity
                    // is reused across cells.
                    text.assign(value.Text);
                    CutToCell(text);
                    Check(worksheet_write_string(sheet, r, c, text.c_str(), state.CellFormat));
                    // No text has more characters than bytes: count only a possible widest.
                    if (state.Fit && double(text.size()) > widths[size_t(state.Column - 1)])
                        chars = double(CharCount(text));
                    break;
                case TCellValue::cvEmpty:
                    // A blank is written only when it has a format, so borders and bold still show
                    // on empty cells.
                    if (state.CellFormat)
                        Check(worksheet_write_blank(sheet, r, c, state.CellFormat));
                    break;
                }
                if (state.Fit) {
                    double &width = widths[size_t(state.Column - 1)];
                    // Bold text counts 10% wider; a column's width only grows.
                    width = std::max(width, state.Bold ? chars * 1.1 : chars);
                }
            }
    }
    // Each fitted column gets its widest count plus 1.5 characters, capped at MaxFitWidth: 20
    // becomes 21.5, 70 becomes 60.
    for (size_t column = 0; column < widths.size(); ++column)
        if (widths[column] > 0)
            Check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column),
                                       std::min(widths[column] + 1.5, MaxFitWidth), nullptr));
}

} // namespace platform
