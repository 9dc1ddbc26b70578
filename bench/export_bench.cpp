// Exports a grid of 1,000,000 rows of 8 mixed columns to an .xlsx workbook through the
// export path, against a bare libxlsxwriter loop writing the same values in
// constant-memory mode, in the same run; also the peak memory the export adds.

#include "platform/xlsx_spreadsheet.h"
#include "results/excel_export.h"
#include "results/result_list.h"
#include "results/utils.h"
#include "run_bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>
#include <xlsxwriter.h>

namespace
{
// The same cells as the export writes, straight from the values, as a program that
// knows its columns would write them.
void RawExport(const TResultList &AList, const QString &AFile)
{
    // Constant-memory mode makes libxlsxwriter flush each row once a later row is started. This
    // requires cells to be written in ascending row order, which the loops below keep.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(AFile.toLocal8Bit().constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    // The header format is bold, centred and bordered. The integer format groups thousands, and
    // the real format shows two decimals. The "@" format marks cells as text, and plain only adds
    // the border, for booleans.
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    format_set_align(bold, LXW_ALIGN_CENTER);
    format_set_border(bold, LXW_BORDER_THIN);
    lxw_format *integer = workbook_add_format(book);
    format_set_num_format(integer, "#,##0");
    format_set_border(integer, LXW_BORDER_THIN);
    lxw_format *real = workbook_add_format(book);
    format_set_num_format(real, "#,##0.00");
    format_set_border(real, LXW_BORDER_THIN);
    lxw_format *text = workbook_add_format(book);
    format_set_num_format(text, "@");
    format_set_border(text, LXW_BORDER_THIN);
    lxw_format *plain = workbook_add_format(book);
    format_set_border(plain, LXW_BORDER_THIN);
    const int columns = int(AList.ColList.size());
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 1, lxw_col_t(c), AList.ColList[c].toUtf8().constData(), bold);
    std::string buffer;
    for (size_t row = 0; row < AList.RowCount(); ++row) {
        // List row 0 lands on sheet row 2, just under the header.
        const lxw_row_t r = lxw_row_t(row + 2);
        for (int c = 0; c < columns; ++c) {
            const db::TValue &value = AList.Value(row, c);
            switch (value.Kind()) {
            case db::TValue::vkInt64:
                worksheet_write_number(sheet, r, lxw_col_t(c), double(value.AsInt64()), integer);
                break;
            case db::TValue::vkDouble:
                worksheet_write_number(sheet, r, lxw_col_t(c), value.AsDouble(), real);
                break;
            // A boolean is written as the number 1 or 0.
            case db::TValue::vkBoolean:
                worksheet_write_number(sheet, r, lxw_col_t(c), value.AsBoolean(), plain);
                break;
            case db::TValue::vkDecimal:
                // The bytes are copied into a std::string, because std::stod and the writing calls
                // need terminated text. The buffer is reused for every cell.
                buffer.assign(value.Bytes());
                // Decimal digits are parsed to a double; for example, "23456.25" gives 23456.25.
                // std::stod throws std::invalid_argument if the text starts with no number.
                worksheet_write_number(sheet, r, lxw_col_t(c), std::stod(buffer), real);
                break;
            case db::TValue::vkText:
                buffer.assign(value.Bytes());
                worksheet_write_string(sheet, r, lxw_col_t(c), buffer.c_str(), text);
                break;
            // Any kind not listed above is turned into text by ValueToText and written as a string
            // cell.
            default:
                buffer = ValueToText(value).toStdString();
                worksheet_write_string(sheet, r, lxw_col_t(c), buffer.c_str(), text);
            }
        }
    }
    // Closing the workbook writes the file to disk and frees the workbook.
    workbook_close(book);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The optional first argument sets the row count; it defaults to 1,000,000.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // A fixed seed makes every run build the same prices and names.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> prices(-1e6, 1e6);
    static const char *words[] = {"alpha", "Bravo", "charlie", "Delta",   "echo", "Foxtrot",
                                  "golf",  "Hotel", "india",   "Juliett", "kilo", "Lima"};
    auto list = std::make_unique<TResultList>(std::vector<db::TField>{
        Field("id", db::adInteger), Field("price", db::adDouble), Field("name", db::adVarWChar),
        Field("qty", db::adBigInt), Field("made", db::adDBDate), Field("code", db::adVarChar),
        Field("amount", db::adNumeric), Field("flag", db::adBoolean)});
    for (int i = 0; i < rows; ++i) {
        const double price = prices(random);
        // Each name is two of the twelve words and a number below 100,000; for example, "golf Lima
        // 123".
        const std::string name = std::string(words[random() % 12]) + " " + words[random() % 12] +
                                 " " + std::to_string(random() % 100000);
        // The code cycles through "C0" to "C96".
        const std::string code = "C" + std::to_string(i % 97);
        // The amount is decimal text; for example, i = 123456 gives "23456.25".
        const std::string amount = std::to_string(i % 100000) + ".25";
        list->AppendRow(
            {db::TValue::Int64(i), db::TValue::Double(price),
             db::TValue::Text(name.data(), name.size()), db::TValue::Int64(i % 1000),
             db::TValue::Date(18000 + i % 3000), db::TValue::Text(code.data(), code.size()),
             db::TValue::Decimal(amount.data(), amount.size()), db::TValue::Boolean(i % 2)});
    }
    QTemporaryDir folder;
    const QString ours = folder.filePath("ours.xlsx");
    const QString raw = folder.filePath("raw.xlsx");

    // The grid's visible order, as the window hands it to the export.
    TExportBlock block;
    block.List = list.get();
    // An identity order, 0 to rows - 1, so the export walks the list in its stored order.
    auto order = std::make_shared<std::vector<size_t>>(size_t(rows));
    for (size_t i = 0; i < order->size(); ++i)
        (*order)[i] = i;
    block.Rows = order;

    // Resident memory is read before the export and the peak is reset. VmHWM afterwards then holds
    // the highest resident size reached during the export alone.
    const size_t before = ResidentBytes("VmRSS:");
    ResetPeakResident();
    QElapsedTimer timer;
    timer.start();
    bool written = false;
    {
        platform::TXlsxSpreadsheet target(ours, [&](const QString &) { written = true; });
        TExportControl control;
        ExportToExcel({block}, target, control);
    }
    const double oursSeconds = Seconds(timer);
    // The difference is converted to MiB; for example, a peak of 300 MiB over 100 MiB before gives
    // 200.
    const double peakMb = (double(ResidentBytes("VmHWM:")) - double(before)) / (1024.0 * 1024.0);

    // The raw writer runs after the peak was read, so its memory does not count in peak_mb.
    timer.restart();
    RawExport(*list, raw);
    const double rawSeconds = Seconds(timer);
    // Both files must exist and be non-empty, and the target must have reported a write.
    if (!written || QFile(ours).size() == 0 || QFile(raw).size() == 0) {
        std::fprintf(stderr, "a workbook was not written\n");
        return 1;
    }
    std::printf("export rows=%d ours_s=%.2f raw_s=%.2f ratio=%.2f peak_mb=%.1f\n", rows,
                oursSeconds, rawSeconds, oursSeconds / rawSeconds, peakMb);
    return 0;
}
