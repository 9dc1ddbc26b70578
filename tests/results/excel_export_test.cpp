/*
 * Tests the Excel export at three levels: how ExportValue turns one database value under a column
 * variant type into a cell kind, the exact call sequence ExportToExcel makes against a recording
 * spreadsheet (including moving to a new sheet when a grid outgrows one), and the real xlsx file
 * written by TXlsxSpreadsheet and parsed back with ReadXlsx. The free helpers build TResultModel
 * grids from field and row lists. TExportTest writes each workbook into its own temporary folder
 * and checks that the show callback received the file's path. The last test checks that a stopped
 * or failed export creates no file and never shows one.
 */
#include "../metadata/qt_print.h"
#include "../platform/xlsx_reader.h"
#include "platform/error.h"
#include "platform/xlsx_spreadsheet.h"
#include "recording_spreadsheet.h"
#include "results/excel_export.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::TValue;

namespace
{

// Every column gets DefinedSize 50, so the tests vary only a column's name and type.
db::TField Field(const QString &AName, int AType)
{
    db::TField field;
    field.Name = AName;
    field.Type = AType;
    field.DefinedSize = 50;
    return field;
}

TValue Text(const char *AText)
{
    // strlen counts UTF-8 bytes, so Cyrillic literals pass their full byte length rather than
    // their character count.
    return TValue::Text(AText, std::strlen(AText));
}

TValue Decimal(const char *AText)
{
    return TValue::Decimal(AText, std::strlen(AText));
}

std::unique_ptr<TResultModel> Model(std::vector<db::TField> AFields,
                                    const std::vector<std::vector<TValue>> &ARows)
{
    // The list is moved into the model, which then owns it; rows are appended in the order given.
    auto list = std::make_unique<TResultList>(std::move(AFields));
    for (const std::vector<TValue> &row : ARows)
        list->AppendRow(row);
    return std::make_unique<TResultModel>(std::move(list));
}

// id, name, amount: five rows, the id of the third is NULL.
std::unique_ptr<TResultModel> People()
{
    return Model({Field("id", db::adInteger), Field("name", db::adVarWChar),
                  Field("amount", db::adDouble)},
                 {{TValue::Int64(1), Text("Анна"), TValue::Double(10.5)},
                  {TValue::Int64(2), Text("Boris"), TValue::Double(-2)},
                  {TValue::Null(), Text("Clara"), TValue::Null()},
                  {TValue::Int64(4), Text("Dmitry"), TValue::Double(1234567.891)},
                  {TValue::Int64(5), TValue::Null(), TValue::Double(0)}});
}

// Only Lines is set; every other block field keeps its default.
TExportBlock Lines(const QStringList &ALines)
{
    TExportBlock block;
    block.Lines = ALines;
    return block;
}

class TExportTest : public ::testing::Test
{
protected:
    // Exports ABlocks into a workbook and reads it back.
    std::vector<TXlsxSheet> Workbook(const std::vector<TExportBlock> &ABlocks)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(Folder.isValid());
        const QString file = Folder.filePath(QStringLiteral("book.xlsx"));
        QString shown;
        platform::TXlsxSpreadsheet target(file, [&](const QString &AFile) { shown = AFile; });
        ExportToExcel(ABlocks, target, Control);
        EXPECT_EQ(shown, file);
        return ReadXlsx(file);
    }

    QTemporaryDir Folder;
    TExportControl Control;
};

} // namespace

// Each case pairs a value and a column variant type with the expected cell kind. For example, text
// " 42 " under type 3 becomes the number 42, but "4x" becomes an empty cell rather than text. The
// largest UInt64 comes back as the nearest double, 1.8446744073709552e19, and NaN under type 5 is
// written as the text "NaN".
TEST(ExportValue, EachColumnFamilyTakesWhatHasItsForm)
{
    const char *big = "12345678901234567890";
    struct TCase {
        TValue Value;
        int VarType;
        platform::TCellValue::TKind Kind;
        double Number;
        const char *Text;
    } cases[] = {
        {TValue::Null(), 3, platform::TCellValue::cvEmpty, 0, ""},
        {TValue::Null(), 8, platform::TCellValue::cvEmpty, 0, ""},
        {TValue::Int64(-7), 3, platform::TCellValue::cvNumber, -7, ""},
        {TValue::UInt64(18446744073709551615ull), 5, platform::TCellValue::cvNumber, 1.8446744073709552e19, ""},
        {TValue::Currency(123456), 5, platform::TCellValue::cvNumber, 12.3456, ""},
        {Decimal(big), 5, platform::TCellValue::cvNumber, 1.2345678901234567e19, ""},
        {Decimal("-0.25"), 5, platform::TCellValue::cvNumber, -0.25, ""},
        {Text(" 42 "), 3, platform::TCellValue::cvNumber, 42, ""},
        {Text("4x"), 3, platform::TCellValue::cvEmpty, 0, ""},
        {TValue::Double(std::nan("")), 5, platform::TCellValue::cvText, 0, "NaN"},
        {TValue::Boolean(true), 11, platform::TCellValue::cvBoolean, 1, ""},
        {TValue::Int64(0), 11, platform::TCellValue::cvBoolean, 0, ""},
        {Text("maybe"), 11, platform::TCellValue::cvEmpty, 0, ""},
        {Text("текст"), 8, platform::TCellValue::cvText, 0, "текст"},
        {TValue::Binary("\x01\x02", 2), 8, platform::TCellValue::cvEmpty, 0, ""},
        {TValue::Int64(12), 8, platform::TCellValue::cvText, 0, "12"},
    };
    for (const TCase &test : cases) {
        // Declared inside the loop, so each case starts with an empty buffer that lives through
        // the checks on cell.Text below.
        std::string buffer;
        const platform::TCellValue cell = ExportValue(test.Value, test.VarType, buffer);
        // ValueToText with "NULL" for null values is used only to label failure messages.
        const QString what = ValueToText(test.Value, QStringLiteral("NULL"));
        EXPECT_EQ(cell.Kind, test.Kind) << qPrintable(what) << " as " << test.VarType;
        // Boolean cells carry 1 or 0 in Number, so they are compared like numbers; empty cells
        // have nothing more to check.
        if (cell.Kind == platform::TCellValue::cvNumber || cell.Kind == platform::TCellValue::cvBoolean) {
            EXPECT_DOUBLE_EQ(cell.Number, test.Number) << qPrintable(what);
        } else if (cell.Kind == platform::TCellValue::cvText) {
            EXPECT_EQ(std::string(cell.Text), test.Text) << qPrintable(what);
        }
    }
}

TEST(ExcelExport, CallsFollowTheAutomationModelBlockByBlock)
{
    const std::unique_ptr<TResultModel> people = People();
    TRecordingSpreadsheet excel;
    TExportControl control;
    ExportToExcel({Lines({"line 1", "line 2"}), GridBlock(*people)}, excel, control);
    // Row 1 stays empty, the two message lines take rows 2 and 3, and row 4 stays empty. The
    // header fills row 5 and the five data rows fill rows 6 to 10. Each data column is written as
    // one range with its own format. Text values get a leading apostrophe, and NULLs leave empty
    // slots between the separators.
    const QStringList expected{
        "WindowState=-4140",
        "WorkBooks.Add",
        "ScreenUpdating=0",
        "Cells(2,1).NumberFormat=@",
        "Cells(2,1).Value=line 1",
        "Cells(3,1).NumberFormat=@",
        "Cells(3,1).Value=line 2",
        "Range(5,1:5,3).Value=[id|name|amount]",
        "Range(5,1:5,3).Font.Bold=1",
        "Range(5,1:5,3).HorizontalAlignment=-4108",
        "Range(6,1:10,1).NumberFormat=#,##0",
        "Range(6,1:10,1).Value=[1|2||4|5]",
        "Range(6,2:10,2).NumberFormat=@",
        "Range(6,2:10,2).Value=['Анна|'Boris|'Clara|'Dmitry|]",
        "Range(6,3:10,3).NumberFormat=#,##0.00",
        "Range(6,3:10,3).Value=[10.5|-2||1234567.891|0]",
        "Range(5,1:10,3).EntireColumn.AutoFit",
        "Range(5,1:10,3).Borders.LineStyle=1",
        "Visible=1",
        "WindowState=-4143",
        "ScreenUpdating=1",
        "ActiveWindow.DisplayHorizontalScrollBar=1",
    };
    EXPECT_EQ(excel.Calls, expected);
    // RowsDone counts only the grid's five data rows, not the two message lines.
    EXPECT_EQ(control.RowsDone, 5);
}

TEST(ExcelExport, GridLongerThanASheetGoesOnUnderItsHeaderAgain)
{
    // Sheets of 9 rows: the message takes row 2, the grid's header row 4 and its first
    // five rows 5 to 9; the next sheet repeats the header in row 1 and holds the rest.
    std::vector<std::vector<TValue>> rows;
    for (int i = 1; i <= 10; ++i)
        rows.push_back({TValue::Int64(i)});
    const std::unique_ptr<TResultModel> numbers = Model({Field("n", db::adInteger)}, rows);
    const std::unique_ptr<TResultModel> empty = Model({Field("e", db::adInteger)}, {});
    // The constructor argument is the sheet height, 9 rows, as the comment above describes.
    TRecordingSpreadsheet excel(9);
    TExportControl control;
    ExportToExcel({Lines({"message"}), GridBlock(*numbers), GridBlock(*empty)}, excel, control);
    // A single-column range collapses to a Cells(...) address. The second sheet holds rows 6 to 10
    // in rows 2 to 6, so the empty grid's header lands in row 8 after blank row 7.
    const QStringList expected{
        "Cells(2,1).NumberFormat=@",
        "Cells(2,1).Value=message",
        "Cells(4,1).Value=[n]",
        "Cells(4,1).Font.Bold=1",
        "Cells(4,1).HorizontalAlignment=-4108",
        "Range(5,1:9,1).NumberFormat=#,##0",
        "Range(5,1:9,1).Value=[1|2|3|4|5]",
        "Range(4,1:9,1).EntireColumn.AutoFit",
        "Range(4,1:9,1).Borders.LineStyle=1",
        "Sheets.Add",
        "Cells(1,1).Value=[n]",
        "Cells(1,1).Font.Bold=1",
        "Cells(1,1).HorizontalAlignment=-4108",
        "Range(2,1:6,1).NumberFormat=#,##0",
        "Range(2,1:6,1).Value=[6|7|8|9|10]",
        "Range(1,1:6,1).EntireColumn.AutoFit",
        "Range(1,1:6,1).Borders.LineStyle=1",
        // An empty grid is its header alone, after one empty row.
        "Cells(8,1).Value=[e]",
        "Cells(8,1).Font.Bold=1",
        "Cells(8,1).HorizontalAlignment=-4108",
        "Cells(8,1).EntireColumn.AutoFit",
        "Cells(8,1).Borders.LineStyle=1",
    };
    EXPECT_EQ(excel.CellCalls(), expected);

    // A header that would land on a sheet's last row starts the next sheet instead.
    TRecordingSpreadsheet tight(6);
    // Lines a, b and c take rows 2 to 4 and row 5 stays blank, so the header would fall on row 6,
    // the last row of a 6-row sheet.
    ExportToExcel({Lines({"a", "b", "c"}), GridBlock(*numbers)}, tight, control);
    const QStringList cells = tight.CellCalls();
    ASSERT_GE(cells.size(), 7);
    // The three lines make two calls each, so index 6 is the first call after them.
    EXPECT_EQ(cells[6], "Sheets.Add");
    EXPECT_EQ(cells[7], "Cells(1,1).Value=[n]");
}

TEST_F(TExportTest, MessageAndGridLayoutReadBack)
{
    const std::unique_ptr<TResultModel> people = People();
    const std::vector<TXlsxSheet> book = Workbook({Lines({"line 1", "line 2"}), GridBlock(*people)});
    ASSERT_EQ(book.size(), 1u);
    const TXlsxSheet &sheet = book[0];
    // The last used row is 10: message rows 2–3, header 5, data 6–10.
    EXPECT_EQ(sheet.MaxRow, 10);
    // No stored cell lies in row 1 or in blank row 4, not even a border-only one. name.mid(1)
    // gives the row because the columns here are single letters.
    for (const auto &[name, cell] : sheet.Cells) {
        const int row = name.mid(1).toInt();
        EXPECT_TRUE(row >= 2 && row != 4) << qPrintable(name) << " should be empty";
    }
    EXPECT_EQ(sheet.At("A2").Value.toString(), "line 1");
    EXPECT_EQ(sheet.At("A3").Value.toString(), "line 2");
    EXPECT_EQ(sheet.At("A2").NumberFormat, "@");
    EXPECT_FALSE(sheet.At("A2").Border);
    const QStringList header{"id", "name", "amount"};
    for (int column = 0; column < 3; ++column) {
        // 'A' + column gives the letters A to C for columns 0 to 2.
        const QString letter(QChar('A' + column));
        const TXlsxCell &cell = sheet.At(letter + "5");
        EXPECT_EQ(cell.Value.toString(), header[column]);
        EXPECT_TRUE(cell.Bold && cell.Border) << qPrintable(letter);
        EXPECT_EQ(cell.Align, "center");
        for (int row = 6; row <= 10; ++row) {
            const TXlsxCell &data = sheet.At(letter + QString::number(row));
            EXPECT_TRUE(data.Border) << qPrintable(letter) << row;
            EXPECT_FALSE(data.Bold);
            EXPECT_EQ(data.NumberFormat, QStringList({"#,##0", "@", "#,##0.00"})[column]);
        }
        // AutoFit must leave an explicit width for each column in the file.
        EXPECT_GT(sheet.Widths.count(letter), 0u) << "width of " << qPrintable(letter);
    }
    EXPECT_EQ(sheet.At("A6").Value.toDouble(), 1);
    EXPECT_TRUE(sheet.At("A8").Value.isNull()) << "a NULL integer is an empty cell, not 0";
    EXPECT_EQ(sheet.At("A9").Value.toDouble(), 4);
    EXPECT_EQ(sheet.At("B6").Value.toString(), "Анна");
    EXPECT_TRUE(sheet.At("B10").Value.isNull());
    EXPECT_DOUBLE_EQ(sheet.At("C9").Value.toDouble(), 1234567.891);
    EXPECT_TRUE(sheet.At("C8").Value.isNull());
    EXPECT_EQ(sheet.At("C10").Value.toDouble(), 0);
}

// Only rows 25 and 50 carry "keep", and row 25's x is NULL. Filtering and sorting must decide what
// is exported, so the export follows the model's visible rows, not the list's order.
TEST_F(TExportTest, FilteredSortedGridAndAFollowingGridWithItsOwnBlanks)
{
    std::vector<std::vector<TValue>> rows;
    for (int i = 1; i <= 50; ++i)
        rows.push_back({TValue::Int64(i), i % 25 == 0 ? Text("keep") : Text("drop"),
                        i == 25 ? TValue::Null() : TValue::Int64(i * 10)});
    const std::unique_ptr<TResultModel> first =
        Model({Field("n", db::adInteger), Field("tag", db::adVarChar), Field("x", db::adInteger)},
              rows);
    first->Filter(1, QStringLiteral("keep"));
    // Sort on n with true gives 50 before 25, as rows 3 and 4 below check.
    first->Sort(0, true);
    ASSERT_EQ(first->VisibleRows(), 2);

    const int64_t day = 19'800; // 2024-03-18
    const std::unique_ptr<TResultModel> second =
        Model({Field("made", db::adDBDate), Field("price", db::adNumeric), Field("qty", db::adBigInt)},
              {{TValue::Date(day), TValue::Null(), TValue::Int64(9'007'199'254'740'993)},
               {TValue::Null(), Decimal("1234.567"), TValue::Null()}});

    const std::vector<TXlsxSheet> book = Workbook({GridBlock(*first), GridBlock(*second)});
    const TXlsxSheet &sheet = book.at(0);
    // First grid: header in row 2, the two kept rows in descending order.
    EXPECT_EQ(sheet.At("A3").Value.toDouble(), 50);
    EXPECT_EQ(sheet.At("C3").Value.toDouble(), 500);
    EXPECT_EQ(sheet.At("A4").Value.toDouble(), 25);
    EXPECT_TRUE(sheet.At("C4").Value.isNull());
    EXPECT_TRUE(sheet.At("A5").Value.isNull() && !sheet.At("A5").Border) << "the empty row";
    // Second grid: header in row 6; only its own NULLs are blank.
    EXPECT_EQ(sheet.At("A6").Value.toString(), "made");
    // The date column is written as ValueToText's string, with the text format "@".
    EXPECT_EQ(sheet.At("A7").Value.toString(), ValueToText(TValue::Date(day)));
    EXPECT_EQ(sheet.At("A7").NumberFormat, "@");
    EXPECT_TRUE(sheet.At("B7").Value.isNull());
    // The exported number is 2^53, the nearest double to 2^53 + 1, and this column gets the
    // two-decimal format.
    EXPECT_EQ(sheet.At("C7").Value.toDouble(), 9'007'199'254'740'992.0);
    EXPECT_EQ(sheet.At("C7").NumberFormat, "#,##0.00");
    EXPECT_TRUE(sheet.At("A8").Value.isNull());
    EXPECT_DOUBLE_EQ(sheet.At("B8").Value.toDouble(), 1234.567);
    EXPECT_EQ(sheet.At("B8").NumberFormat, "#,##0.00");
    EXPECT_TRUE(sheet.At("C8").Value.isNull());
    // Header in row 2, rows 3 and 4, blank row 5, second header in row 6, data rows 7 and 8.
    EXPECT_EQ(sheet.MaxRow, 8);
}

TEST_F(TExportTest, WidthsFollowTheTextsCappedAndLongTextsAreCut)
{
    // 40'000 characters is longer than the 32'767 that B3 is expected to keep.
    const std::string longText(40'000, 'x');
    const std::unique_ptr<TResultModel> grid =
        Model({Field("id", db::adInteger), Field("memo", db::adLongVarWChar), Field("ok", db::adBoolean)},
              {{TValue::Int64(7), TValue::Text(longText.data(), longText.size()), TValue::Boolean(true)},
               {TValue::Int64(8), Text("short"), TValue::Boolean(false)}});
    const TXlsxSheet sheet = Workbook({GridBlock(*grid)}).at(0);
    EXPECT_EQ(sheet.At("B3").Value.toString().size(), 32'767);
    // Boolean columns are written as real booleans in the General format, not as 1 and 0.
    EXPECT_EQ(sheet.At("C3").Value, QJsonValue(true));
    EXPECT_EQ(sheet.At("C4").Value, QJsonValue(false));
    EXPECT_EQ(sheet.At("C3").NumberFormat, "General");
    // A column holding only short numbers fits to a width under 8.
    EXPECT_LT(sheet.Widths.at("A"), 8);
    // The file keeps a width a little above the one set, as pixels round it.
    EXPECT_NEAR(sheet.Widths.at("B"), platform::TXlsxSpreadsheet::MaxFitWidth, 1);
}

TEST_F(TExportTest, StoppedOrFailedExportLeavesNoFile)
{
    const std::unique_ptr<TResultModel> people = People();
    const QString file = Folder.filePath(QStringLiteral("stopped.xlsx"));
    bool shown = false;
    {
        platform::TXlsxSpreadsheet target(file, [&](const QString &) { shown = true; });
        // Stopped is set before the export starts, so ExportToExcel must throw TStopped.
        Control.Stopped = true;
        EXPECT_THROW(ExportToExcel({GridBlock(*people)}, target, Control), platform::TStopped);
    }
    EXPECT_FALSE(shown);
    EXPECT_FALSE(QFile::exists(file));

    // A folder that is not there: the workbook cannot be written, and says so.
    TExportControl control;
    // The subfolder "missing" does not exist, so writing the workbook fails.
    platform::TXlsxSpreadsheet nowhere(Folder.filePath(QStringLiteral("missing/book.xlsx")),
                                       [&](const QString &) { shown = true; });
    try {
        ExportToExcel({GridBlock(*people)}, nowhere, control);
        // Reached only if ExportToExcel returned without throwing.
        FAIL() << "the export should fail";
    } catch (const platform::TError &error) {
        // The error message must name the path that could not be written.
        EXPECT_TRUE(error.Message().contains("missing/book.xlsx")) << qPrintable(error.Message());
    }
    // shown was already false from the stopped case, so this checks that the failed write never
    // calls the callback either.
    EXPECT_FALSE(shown);
}
