/*
 * Tests how fetched rows become a TResultList and how TResultModel sorts, filters, marks, searches
 * and runs jobs over them, using the cell text helpers and CompareValues along the way. Most tests
 * build a list with Fetch, which replays an in-memory recordset row by row as a run does. They
 * then read the list directly, or read a model's shown column through Column, which follows the
 * model's current order and filter. Job tests call the model's asynchronous Start methods and wait
 * for its JobEnded signal with WaitFor, which keeps the event loop running. The memory test lowers
 * the process address-space limit around one sort and restores it before any assertion can return
 * early.
 */
#include "db/error.h"
#include "db/recordset.h"
#include "results/cell_text.h"
#include "results/result_list.h"
#include "results/result_model.h"
#include "results/row_order.h"
#include "results/text_collator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <random>
#include <sys/resource.h>
#include <thread>

using db::TValue;

namespace
{
// Length comes from strlen, so this helper cannot carry embedded zero bytes; the binary tests call
// TValue::Binary with an explicit length instead.
TValue Txt(const char *AText)
{
    return TValue::Text(AText, strlen(AText));
}

// Only name and type are set; every other TField member keeps its default.
db::TField Field(const char *AName, int AType)
{
    db::TField field;
    field.Name = QString::fromUtf8(AName);
    field.Type = AType;
    return field;
}

// A result list fetched from an in-memory recordset, as a run fetches it.
std::unique_ptr<TResultList> Fetch(const std::vector<db::TField> &AFields,
                                   const std::vector<std::vector<TValue>> &ARows)
{
    // The recordset is local and is destroyed on return, so every test that reads the list
    // afterwards checks that the list no longer needs the source rows.
    db::TMemoryRecordset source(AFields);
    for (const auto &row : ARows)
        source.AddRow(row);
    auto list = std::make_unique<TResultList>(source.Fields());
    // One AppendFrom per current source row, advancing until Eof; an empty row set gives a list
    // with columns and no rows.
    for (; !source.Eof(); source.MoveNext())
        list->AppendFrom(source);
    return list;
}

// Display-role text of every shown row in the model's current order, so the result reflects sort
// and filter, and a NULL reads as "null".
std::vector<QString> Column(const TResultModel &AModel, int AColumn)
{
    std::vector<QString> texts;
    for (int i = 0; i < AModel.rowCount(); ++i)
        texts.push_back(AModel.data(AModel.index(i, AColumn), Qt::DisplayRole).toString());
    return texts;
}
} // namespace

TEST(ResultListTest, FetchTrimsCharacterValuesAndKeepsOtherNulls)
{
    const auto list = Fetch(
        {Field("name", db::adVarWChar), Field("n", db::adInteger), Field("b", db::adVarBinary)},
        {{Txt("ab  \t\r\n"), TValue::Int64(-1234567), TValue::Binary("\x01\xff", 2)},
         {TValue::Null(), TValue::Null(), TValue::Null()},
         {Txt("жук\xC2\xA0\xE3\x80\x80 "), TValue::Int64(5), TValue::Null()},
         // A number in a character column is kept as its text; "€" is not white space.
         {TValue::Int64(42), TValue::Null(), TValue::Null()},
         {Txt("x\xE2\x82\xAC"), TValue::Null(), TValue::Null()}});
    ASSERT_EQ(list->RowCount(), 5u);
    // Trailing spaces, tab, CR and LF are all trimmed from character values.
    EXPECT_EQ(list->Value(0, 0).TextString(), "ab");
    // A NULL in a character column becomes the empty text; elsewhere it stays NULL.
    EXPECT_FALSE(list->Value(1, 0).IsNull());
    EXPECT_EQ(list->Value(1, 0).TextString(), "");
    EXPECT_TRUE(list->Value(1, 1).IsNull());
    EXPECT_EQ(list->Value(2, 0).TextString(), QString::fromUtf8("жук"));
    EXPECT_EQ(list->Value(3, 0).Kind(), TValue::vkText);
    EXPECT_EQ(list->Value(3, 0).TextString(), "42");
    EXPECT_EQ(list->Value(4, 0).TextString(), QString::fromUtf8("x€"));
    // Binary full text is "0x" followed by two uppercase hex digits per byte.
    EXPECT_EQ(FullText(list->Value(0, 2)), "0x01FF");
    // W: the longest text in characters, after trimming.
    EXPECT_EQ(list->W, (std::vector<int>{3, 8, 6}));
    EXPECT_EQ(list->ColList, (QStringList{"name", "n", "b"}));
    EXPECT_EQ(list->TypeList, (std::vector<int>{db::adVarWChar, db::adInteger, db::adVarBinary}));
}

TEST(ResultListTest, ValuesOutliveTheSourceRowsAndSpanBlocks)
{
    std::vector<std::vector<TValue>> rows;
    // Every string is built before any c_str pointer is taken, since growing the vector afterwards
    // could move short strings stored inline.
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back("row " + std::to_string(i));
    for (int i = 0; i < 5000; ++i)
        rows.push_back({TValue::Int64(i), Txt(texts[i].c_str())});
    const auto list = Fetch({Field("i", db::adBigInt), Field("t", db::adVarChar)}, rows);
    ASSERT_EQ(list->RowCount(), 5000u);
    // Probes the first row, the last row and the rows on either side of 4096.
    for (size_t i : {0u, 4095u, 4096u, 4999u}) {
        EXPECT_EQ(list->Value(i, 0).AsInt64(), static_cast<int64_t>(i));
        EXPECT_EQ(list->Value(i, 1).TextString(), QString::fromStdString(texts[i]));
    }
}

TEST(ResultListTest, DoubleWidthIsTheShownTextLength)
{
    // Counted from rounded digits for most values: every notation, sign, carry and
    // rounding boundary must give the length of the text the grid shows.
    const double cases[] = {0.0,
                            -0.0,
                            0.25,
                            -1234.5,
                            0.1 + 0.2,
                            1.0 / 3,
                            -2.0 / 3,
                            0.0001,
                            0.00012345678901234567,
                            0.000099999999999999999,
                            9.9999999999999995,
                            999999999999999.9,
                            99999999999999.99,
                            1e13,
                            12345678901234.5,
                            1e14,
                            1e15,
                            1.5e300,
                            -4.9e-324,
                            123456.78901234567,
                            0.5,
                            2.5e-5,
                            1e-5,
                            -1.5e-7,
                            9.99999999999999e-5,
                            9.999999999999999e-5,
                            1e-8,
                            9.99999999999999e-9,
                            1.23456789012345e-6,
                            1e22,
                            123456789012345678.0,
                            1e36,
                            9.99999999999999e36,
                            1e37,
                            1.0000000000000005,
                            2.0000000000000004,
                            0.12345678901234549,
                            static_cast<double>(0.1f),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double value : cases) {
        const auto list = Fetch({Field("d", db::adDouble)}, {{TValue::Double(value)}});
        // Each special value above, including signed zero, infinity and NaN, is fetched alone so
        // that W[0] is just that value's width; the value is printed on failure.
        EXPECT_EQ(list->W[0], FullText(TValue::Double(value)).size()) << value;
    }
    // Quarters (exact in binary, as money often is) and arbitrary fractions at every scale.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // random() % 90 gives 0 to 89, so the scale runs from 1e-45 to 1e44.
        const double scale = std::pow(10.0, static_cast<int>(random() % 90) - 45);
        // Odd i: a quarter of an integer below a million, for example 999999 / 4 = 249999.75; even
        // i: the top 53 random bits divided by 2^53, a fraction in [0, 1).
        const double mantissa = i % 2 ? static_cast<double>(random() % 1000000) / 4
                                      : static_cast<double>(random() >> 11) / 9007199254740992.0;
        // Only every third value (i % 3 == 0) is negative.
        const double value = (i % 3 ? 1 : -1) * mantissa * scale;
        const auto list = Fetch({Field("d", db::adDouble)}, {{TValue::Double(value)}});
        // ASSERT stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(list->W[0], FullText(TValue::Double(value)).size()) << value;
    }
}

TEST(ResultListTest, LargeValuesAndBlocksOfClosedResults)
{
    // A one-megabyte text placed at row 3 makes W[0] the megabyte and spreads one large value
    // among many small ones.
    const std::string large(1 << 20, 'L');
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<TValue>> rows;
        std::vector<std::string> texts;
        for (int i = 0; i < 70000; ++i)
            texts.push_back(std::to_string(round) + " text " + std::to_string(i) + "  ");
        for (int i = 0; i < 70000; ++i)
            rows.push_back({i == 3 ? Txt(large.c_str()) : Txt(texts[i].c_str()),
                            TValue::Int64(i * 2 + round)});
        // The second round fills the blocks the first one gave back.
        const auto list = Fetch({Field("t", db::adVarChar), Field("n", db::adBigInt)}, rows);
        ASSERT_EQ(list->RowCount(), 70000u);
        // Probes the first rows, the megabyte's neighbours and the rows on either side of 65536.
        for (size_t i : {0u, 2u, 4u, 65535u, 65536u, 69999u}) {
            EXPECT_EQ(list->Value(i, 0).TextString(), QString::fromStdString(texts[i]).trimmed());
            EXPECT_EQ(list->Value(i, 1).AsInt64(), static_cast<int64_t>(i * 2 + round));
        }
        EXPECT_EQ(list->Value(3, 0).Bytes(), large);
        EXPECT_EQ(list->W[0], 1 << 20);
    }
}

TEST(ResultListTest, MegabyteBinaryValuesAreMeasuredAndShownByTheirHead)
{
    std::string large(1 << 20, '\0');
    // Multiplying by 7 cycles through every byte value, zero included, since 7 and 256 share no
    // factor.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    std::vector<std::vector<TValue>> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back({TValue::Binary(large.data(), large.size())});
    rows.push_back({TValue::Binary("\xAB", 1)});
    const auto list = Fetch({Field("b", db::adLongVarBinary)}, rows);
    // "0x" plus two digits per byte: 2 + 2 * 1048576 = 2097154 characters.
    EXPECT_EQ(list->W[0], 2 + 2 * (1 << 20));
    EXPECT_EQ(list->Value(2, 0).Bytes(), large);
    const QString full = FullText(list->Value(0, 0));
    ASSERT_EQ(full.size(), 2 + 2 * (1 << 20));
    // The shown text is the first 300 characters of the full text followed by " <...>".
    EXPECT_EQ(DisplayText(list->Value(0, 0)), full.left(300) + " <...>");
    EXPECT_EQ(DisplayText(list->Value(3, 0)), "0xAB");
    // Values that just fit the cell, or are one byte too long for it.
    for (const size_t bytes : {149u, 150u}) {
        const TValue value = TValue::Binary(large.data(), bytes);
        const QString text = FullText(value);
        EXPECT_EQ(DisplayText(value), text.size() <= 300 ? text : text.left(300) + " <...>");
    }
    // The filter compares the shown text, so every megabyte value matches its head.
    TResultModel model(Fetch({Field("b", db::adLongVarBinary)}, rows));
    // The three megabyte rows share the same 300-character head, so all match; the one-byte row
    // shows "0xAB" and does not.
    model.Filter(0, DisplayText(list->Value(0, 0)));
    EXPECT_EQ(model.rowCount(), 3);
}

TEST(ResultListTest, RowsPastTheLimitAreRefusedNeverWrapped)
{
    // The second argument caps the list at 3 rows.
    TResultList list({Field("n", db::adInteger)}, 3);
    for (int i = 0; i < 3; ++i)
        list.AppendRow({TValue::Int64(i)});
    try {
        // The fourth append must throw db::TError and leave the three stored rows untouched.
        list.AppendRow({TValue::Int64(3)});
        FAIL() << "a fourth row was taken";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().contains("3")) << error.Message().toStdString();
    }
    EXPECT_EQ(list.RowCount(), 3u);
    EXPECT_EQ(list.Value(2, 0).AsInt64(), 2);
}

TEST(ResultListTest, ReadersSeeEveryCountedRowWhileTheListFills)
{
    // Eight columns: a block holds 16384 rows, so 40 blocks outgrow the first directory
    // twice while the reader looks at the newest rows.
    std::vector<db::TField> fields;
    // Column 1 holds text and the other seven hold integers, all carrying the row's own index.
    for (int j = 0; j < 8; ++j)
        fields.push_back(Field(j == 1 ? "t" : "n", j == 1 ? db::adVarChar : db::adBigInt));
    TResultList list(fields);
    constexpr size_t rows = 40 * 16384;
    // BeginFill before the thread starts, so Complete stays false until the appender's EndFill.
    list.BeginFill();
    std::thread appender([&] {
        for (size_t i = 0; i < rows; ++i) {
            const std::string text = std::to_string(i);
            std::vector<TValue> values(8, TValue::Int64(static_cast<int64_t>(i)));
            values[1] = TValue::Text(text.data(), text.size());
            list.AppendRow(values);
        }
        list.EndFill();
    });
    size_t checked = 0;
    for (bool complete = false; !complete;) {
        // Complete is read before RowCount, so a pass that sees the list complete also reads the
        // final count and checks the last rows.
        complete = list.Complete();
        const size_t count = list.RowCount();
        // Spins until the first row is counted, since count - 1 would otherwise underflow.
        if (count == 0)
            continue;
        // Checks the newest, a middle and the first counted row; because each stores its own index
        // in text and integer columns, a torn or stale read fails.
        for (const size_t row : {count - 1, count / 2, size_t(0)}) {
            ASSERT_EQ(list.Value(row, 7).AsInt64(), static_cast<int64_t>(row));
            ASSERT_EQ(list.Value(row, 1).Bytes(), std::to_string(row));
        }
        // Marking the newest row while rows are still being appended must not disturb the reader
        // or the appender.
        list.SetSelected(count - 1, true);
        ++checked;
    }
    appender.join();
    EXPECT_EQ(list.RowCount(), rows);
    EXPECT_GT(checked, 0u);
}

TEST(CellTextTest, ShortenedAtThreeHundredCharacters)
{
    // 300 characters are shown whole and 301 are shortened.
    const std::string exact(300, 'x'), longer = std::string(300, 'y') + "z";
    EXPECT_EQ(DisplayText(TValue::Text(exact.data(), exact.size())).size(), 300);
    EXPECT_EQ(DisplayText(TValue::Text(longer.data(), longer.size())),
              QString(300, 'y') + " <...>");
    std::string wide;
    // 400 two-byte characters: the cut at 300 counts characters, not bytes.
    for (int i = 0; i < 400; ++i)
        wide += "ё";
    EXPECT_EQ(DisplayText(TValue::Text(wide.data(), wide.size())),
              QString(300, QChar(0x451)) + " <...>");
    // A NULL shows and searches as "null" but its full text, used for copying, is empty.
    EXPECT_EQ(DisplayText(TValue::Null()), "null");
    EXPECT_EQ(FullText(TValue::Null()), "");
    EXPECT_EQ(SearchText(TValue::Null()), "null");
}

TEST(CompareValuesTest, PairsPerTypeFamily)
{
    const TTextCollator collator;
    struct TCase {
        int Type;
        TValue A, B;
        int Expected;
    };
    const TCase cases[] = {
        {db::adInteger, TValue::Null(), TValue::Null(), -1}, // two NULLs: the first is less
        {db::adInteger, TValue::Int64(1), TValue::Null(), 1},
        {db::adInteger, TValue::Null(), TValue::Int64(1), -1},
        {db::adInteger, TValue::Int64(2), TValue::Int64(10), -1},
        {db::adDouble, TValue::Double(1.0), TValue::Double(1.0 + 1e-13), 0},
        {db::adDouble, TValue::Double(1e20), TValue::Double(1e20 + 1e5), 0},
        {db::adDouble, TValue::Double(1.0), TValue::Double(1.0 + 1e-9), -1},
        {db::adNumeric, TValue::Decimal("10.5", 4), TValue::Int64(9), 1},
        {db::adCurrency, TValue::Currency(15000), TValue::Double(1.5), 0},
        {db::adVarWChar, Txt("a"), Txt("B"), -1},
        {db::adVarWChar, Txt("b"), Txt("A"), 1},
        {db::adVarWChar, Txt("abc"), Txt("ABC"), 0},
        {db::adDBDate, TValue::Date(10), TValue::Date(9), 1},
        {db::adBoolean, TValue::Boolean(false), TValue::Boolean(true), -1},
        {db::adVarBinary, TValue::Binary("\x01", 1), TValue::Binary("\x01\x00", 2), -1},
        {db::adGUID, TValue::Int64(1), TValue::Int64(1), 0},
    };
    // The failure message names the type and both values' full texts.
    for (const TCase &c : cases)
        EXPECT_EQ(CompareValues(c.Type, c.A, c.B, collator), c.Expected)
            << "type " << c.Type << ": " << FullText(c.A).toStdString() << " vs "
            << FullText(c.B).toStdString();
}

TEST(SortTest, NumbersTextsAndNullsInBothDirections)
{
    TResultModel model(
        Fetch({Field("n", db::adInteger), Field("t", db::adVarChar), Field("d", db::adDBTimeStamp)},
              {{TValue::Int64(10), Txt("b"), TValue::DateTime(3)},
               {TValue::Null(), Txt("A"), TValue::Null()},
               {TValue::Int64(2), Txt("a"), TValue::DateTime(1)},
               {TValue::Int64(-7), Txt("C"), TValue::DateTime(2)}}));
    // Ascending puts NULL first.
    model.Sort(0, false);
    EXPECT_EQ(Column(model, 0), (std::vector<QString>{"null", "-7", "2", "10"}));
    // Descending is the exact reverse, with NULL last.
    model.Sort(0, true);
    EXPECT_EQ(Column(model, 0), (std::vector<QString>{"10", "2", "-7", "null"}));
    // Texts sort without regard to case, so only the case-free first value and the last two are
    // checked.
    model.Sort(1, false);
    const std::vector<QString> texts = Column(model, 1);
    EXPECT_EQ(texts.front().toLower(), "a");
    EXPECT_EQ(texts[2], "b");
    EXPECT_EQ(texts[3], "C");
    model.Sort(2, false);
    // Sorting by the timestamp puts the NULL first, then 1, 2 and 3, which carry "A", "a", "C" and
    // "b".
    EXPECT_EQ(Column(model, 1), (std::vector<QString>{"A", "a", "C", "b"}));
    EXPECT_EQ(model.SortColumn(), 2);
}

TEST(SortTest, CellsHeldAcrossASortFollowTheirRows)
{
    // Rows 5 and 4101 share their lowest twelve bits, as the search for held rows groups
    // them; row 5 is held twice, in two columns.
    std::vector<std::vector<TValue>> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back(
            {TValue::Int64(i), TValue::Int64(i * 7919 % 10000), Txt(i % 2 ? "odd" : "even")});
    TResultModel model(Fetch(
        {Field("id", db::adInteger), Field("k", db::adInteger), Field("p", db::adVarChar)}, rows));
    // Each held cell is a persistent index paired with its row's id text at the time it is taken.
    const auto held = [&](std::initializer_list<std::pair<int, int>> ACells) {
        std::vector<std::pair<QPersistentModelIndex, QString>> cells;
        for (auto [row, column] : ACells)
            cells.emplace_back(model.index(row, column),
                               model.index(row, 0).data(Qt::DisplayRole).toString());
        return cells;
    };
    // After a sort or filter every held index must still be valid and point to a row whose id has
    // not changed.
    const auto expectFollowed = [&](const auto &ACells) {
        for (const auto &[index, id] : ACells) {
            ASSERT_TRUE(index.isValid()) << id.toStdString();
            EXPECT_EQ(model.index(index.row(), 0).data(Qt::DisplayRole).toString(), id);
        }
    };
    const auto all = held({{0, 0}, {5, 0}, {5, 2}, {4101, 1}, {9999, 0}});
    model.Sort(1, true);
    expectFollowed(all);
    EXPECT_EQ(all[2].first.column(), 2);
    // Position maps a list row to its shown position.
    EXPECT_EQ(model.Position(4101), all[3].first.row());

    // The filter keeps the 5000 even ids, so the next held positions index into that narrowed
    // view.
    model.Filter(2, "even");
    const auto even = held({{0, 0}, {2, 1}, {4999, 0}});
    model.Sort(1, false);
    expectFollowed(even);
    EXPECT_EQ(model.Position(1), -1); // hidden by the filter
}

TEST(SortTest, TextsInANumericColumnDoNotBreakTheOrder)
{
    // A typeless database may put text into a column declared as a number.
    TResultModel model(Fetch({Field("n", db::adInteger)},
                             {{Txt("x")}, {TValue::Int64(3)}, {Txt("12")}, {TValue::Int64(1)}}));
    model.Sort(0, false);
    // Text that reads as a number sorts by its value, so "12" comes after 3, and text that does
    // not goes after every number.
    EXPECT_EQ(Column(model, 0), (std::vector<QString>{"1", "3", "12", "x"}));
}

TEST(SortTest, TextsOrderAsTheCollatorWhateverTheirSharedPrefix)
{
    // Prefixes as long as several key parts, texts equal but for case, and equal texts:
    // the order must be the collator's, with equal texts in fetch order.
    const std::string prefixes[] = {"", std::string(40, 'x'), std::string(50, 'X') + "y",
                                    std::string(120, 'q')};
    const char *tails[] = {"", "a", "A", "b", "\xC3\xA9", "e", "E", " a", "-", "ab", "aB"};
    std::mt19937 random(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(prefixes[random() % 4] + tails[random() % 11] + tails[random() % 11]);
    std::vector<std::vector<TValue>> rows;
    for (const std::string &text : texts)
        rows.push_back({Txt(text.c_str())});
    const auto list = Fetch({Field("t", db::adVarWChar)}, rows);
    const TTextCollator collator;
    // Expected order: list row numbers stable-sorted by the collator, so equal texts keep fetch
    // order.
    std::vector<TResultList::TRow> expected(texts.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<TResultList::TRow>(i);
    std::stable_sort(expected.begin(), expected.end(), [&](auto A, auto B) {
        return collator.Compare(texts[A], texts[B]) < 0;
    });
    // Arguments: list, row count, sort column and descending flag.
    EXPECT_EQ(SortedRows(*list, texts.size(), 0, false), expected);
    // Descending is the full reverse, so equal texts come out in reverse fetch order.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(SortedRows(*list, texts.size(), 0, true), expected);
}

namespace
{
bool WaitFor(const std::function<bool()> &ACondition)
{
    QElapsedTimer clock;
    clock.start();
    while (!ACondition()) {
        // Gives up after ten seconds so a job that never ends fails the test instead of hanging
        // it.
        if (clock.elapsed() > 10000)
            return false;
        // Processing events lets queued JobEnded signals reach the connected lambdas.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
} // namespace

TEST(SortTest, JobsRunOneAtATimeAndAStopLeavesTheOrder)
{
    std::vector<std::vector<TValue>> rows;
    // Values run from 50000 down to 1, so an unsorted model shows 50000 first.
    for (int i = 0; i < 50000; ++i)
        rows.push_back({TValue::Int64(50000 - i)});
    TResultModel model(Fetch({Field("n", db::adInteger)}, rows));
    std::vector<bool> ended;
    QObject::connect(&model, &TResultModel::JobEnded, [&](bool AApplied, const QString &) {
        ended.push_back(AApplied);
    });
    ASSERT_TRUE(model.StartSort(0, false));
    EXPECT_TRUE(model.Busy());
    // While a job runs the status text names the job instead of the record position.
    EXPECT_EQ(model.StatusText(0, 1, 1), "Сортировка...");
    // A second click or a filter is not queued behind the running sort.
    EXPECT_FALSE(model.StartSort(0, true));
    EXPECT_FALSE(model.StartFilter(0, "1"));
    // StopJob reports JobEnded with false before it returns.
    model.StopJob();
    EXPECT_FALSE(model.Busy());
    EXPECT_EQ(ended, std::vector<bool>{false});
    // The stopped sort's order never arrives.
    QElapsedTimer clock;
    clock.start();
    // A stopped sort that finished late would be applied during these 300 ms of event processing.
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "50000");

    ASSERT_TRUE(model.StartSort(0, false));
    ASSERT_TRUE(WaitFor([&] { return ended.size() == 2; }));
    EXPECT_TRUE(ended[1]);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "1");
    // Out of 1 to 50000 only one row remains, so the filter matches the whole shown text rather
    // than any substring.
    ASSERT_TRUE(model.StartFilter(0, "7"));
    ASSERT_TRUE(WaitFor([&] { return ended.size() == 3; }));
    EXPECT_EQ(model.rowCount(), 1);
    // A copy takes the rows marked when it starts; the marking goes on meanwhile.
    model.ToggleSelected(0);
    ASSERT_TRUE(model.StartCopyMarked());
    EXPECT_EQ(model.StatusText(0, 1, 1), "Копирование...");
    model.SetAllSelected(true);
    ASSERT_TRUE(WaitFor([&] { return ended.size() == 4; }));
    // The copied text is the single row marked before the copy began: its value, ";" and CRLF.
    EXPECT_EQ(model.TakeMarkedText(), "7;\r\n");
    // The copied text is handed out once; a second take gives the empty text.
    EXPECT_EQ(model.TakeMarkedText(), "");

    // A list still filling is neither sorted nor filtered, but searched.
    auto filling = std::make_shared<TResultList>(std::vector<db::TField>{Field("n", db::adInteger)});
    filling->BeginFill();
    filling->AppendRow({TValue::Int64(1)});
    TResultModel growing(filling);
    EXPECT_FALSE(growing.StartSort(0, false));
    // A search does not wait for the last row.
    ASSERT_TRUE(growing.StartFind("1", false, -1, -1));
    ASSERT_TRUE(WaitFor([&] { return !growing.Busy(); }));
    ASSERT_TRUE(growing.Found());
    EXPECT_EQ(growing.Found()->ListRow, 0u);
    filling->AppendRow({TValue::Int64(0)});
    filling->EndFill();
    // Grow brings in the rows appended since the model was built.
    growing.Grow();
    EXPECT_EQ(growing.rowCount(), 2);
    EXPECT_TRUE(growing.StartSort(0, false));
    EXPECT_TRUE(WaitFor([&] { return !growing.Busy(); }));
    // Once filling has ended the sort is accepted and puts 0 first.
    EXPECT_EQ(growing.data(growing.index(0, 0), Qt::DisplayRole).toString(), "0");
}

// One malloc arena for every thread: a worker's own arena reserves its address space
// up front, and an allocation inside it would pass under the address-space limit below.
const int OneArena = mallopt(M_ARENA_MAX, 1);

TEST(SortTest, ASortWithoutMemoryLeavesTheOrderAndSaysWhy)
{
#if defined(__SANITIZE_ADDRESS__)
    // Skipped under the address sanitizer because its reserved address space leaves no room under
    // the limit.
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
    std::vector<std::vector<TValue>> rows;
    // A million rows from 1000000 down to 1.
    for (int i = 0; i < 1000000; ++i)
        rows.push_back({TValue::Int64(1000000 - i)});
    // The rows stay: freed, their heap would hold the sort's memory within the limit.
    TResultModel model(Fetch({Field("n", db::adInteger)}, rows));
    std::vector<std::pair<bool, QString>> ended;
    QObject::connect(&model, &TResultModel::JobEnded, [&](bool AApplied, const QString &AError) {
        ended.emplace_back(AApplied, AError);
    });
    // A first job starts the pool's thread, whose stack the limit would refuse.
    ASSERT_TRUE(model.StartFilter(0, "x"));
    // Waits for the filter to end so the pool thread exists before the limit is set.
    ASSERT_TRUE(WaitFor([&] { return ended.size() == 1; }));
    // Restores every row, since the filter "x" matches none.
    model.ResetFilter();

    // The address space left is far less than the sort's order of a million rows.
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("VmSize:");
    ASSERT_GE(at, 0);
    // VmSize is given in kB; for a line reading "VmSize:   123456 kB" this yields 123456 * 1024
    // bytes.
    const rlim_t used = text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed()
                            .split(' ')
                            .value(0)
                            .toULongLong() *
                        1024;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    // Only 1 MiB of address space is left above the current use.
    tight.rlim_cur = used + (1 << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const bool started = model.StartSort(0, false);
    // WaitFor runs only if the sort started, so a refused start goes straight to restoring the
    // limit.
    const bool waited = started && WaitFor([&] { return ended.size() == 2; });
    // The limit is restored before any ASSERT, since a failing ASSERT returns and would leave the
    // rest of the process starved.
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(waited);
    // The failed sort ends with false and a message, and leaves the sort column and row order
    // unchanged.
    EXPECT_FALSE(ended[1].first);
    EXPECT_EQ(ended[1].second, "Недостаточно памяти для сортировки: порядок строк не изменён.");
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "1000000");
    // With the memory back the same sort works.
    ASSERT_TRUE(model.StartSort(0, false));
    ASSERT_TRUE(WaitFor([&] { return ended.size() == 3; }));
    EXPECT_TRUE(ended[2].first);
    EXPECT_TRUE(ended[2].second.isEmpty());
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "1");
#endif
}

class GridModelTest : public ::testing::Test
{
protected:
    // Five rows: ids 1, 3 and 4 are in Oslo; the notes of ids 1 and 3 share 300 leading 'a'
    // characters and differ after them; ids 1, 3 and 4 have a NULL v.
    GridModelTest()
        : Model(Fetch(
              {Field("id", db::adInteger), Field("city", db::adVarWChar),
               Field("note", db::adLongVarWChar), Field("v", db::adDouble)},
              {{TValue::Int64(1), Txt("Oslo"), Txt((Long('a') + "1").c_str()), TValue::Null()},
               {TValue::Int64(2), Txt("Rome"), Txt("x"), TValue::Double(1.5)},
               {TValue::Int64(3), Txt("Oslo"), Txt((Long('a') + "tail").c_str()), TValue::Null()},
               {TValue::Int64(4), Txt("Oslo"), Txt(Long('b').c_str()), TValue::Null()},
               {TValue::Int64(5), Txt("Bern"), Txt("needle"), TValue::Double(2)}}))
    {
    }
    // 300 characters, the length at which shown texts are cut.
    static std::string Long(char AChar) { return std::string(300, AChar); }
    TResultModel Model;
};

TEST_F(GridModelTest, FilterNarrowsOnShownTextAndResets)
{
    // Keeps ids 1, 3 and 4.
    Model.Filter(1, "Oslo");
    EXPECT_EQ(Column(Model, 0), (std::vector<QString>{"1", "3", "4"}));
    // The first argument is the zero-based current shown row, shown as 1, out of the 3 shown rows.
    EXPECT_EQ(Model.StatusText(0, 1, 1), "Запись 1 из 3 (фильтр)");
    // Values sharing their first 300 characters show the same text and both stay.
    Model.Filter(2, QString(300, 'a') + " <...>");
    EXPECT_EQ(Column(Model, 0), (std::vector<QString>{"1", "3"}));
    // A NULL cell filters on "null".
    Model.Filter(3, "null");
    EXPECT_EQ(Model.rowCount(), 2);
    // A filter never brings hidden rows back.
    Model.Filter(1, "Rome");
    EXPECT_EQ(Model.rowCount(), 0);
    EXPECT_EQ(Model.StatusText(-1, 1, 1), "Запись 0 из 0 (фильтр)");
    // ResetFilter brings all five rows back.
    Model.ResetFilter();
    EXPECT_EQ(Model.rowCount(), 5);
    EXPECT_EQ(Model.StatusText(4, 1, 1), "Запись 5 из 5");
}

TEST_F(GridModelTest, StatusTexts)
{
    // With no current row the status text is empty.
    EXPECT_EQ(Model.StatusText(-1, 1, 1), "");
    Model.Sort(1, true);
    // Shown row 1 reads as 2 of 5; the sort column and "desc" are added, and the last two
    // arguments, table 2 of 3, add the table part.
    EXPECT_EQ(Model.StatusText(1, 2, 3), "Запись 2 из 5 (sort by city desc) (таблица 2 из 3)");
    Model.Sort(0, false);
    // Ascending adds no "desc", and with a single table there is no table part.
    EXPECT_EQ(Model.StatusText(0, 1, 1), "Запись 1 из 5 (sort by id)");
    TResultModel empty(Fetch({Field("id", db::adInteger)}, {}));
    EXPECT_EQ(empty.StatusText(-1, 1, 1), "Пустой набор записей");
}

TEST_F(GridModelTest, MarkedRowsCopyFullTextsInCurrentOrder)
{
    // With nothing marked the copy text is empty.
    EXPECT_EQ(Model.MarkedRowsText(), "");
    Model.Sort(0, true);
    // Descending by id puts id 5 at position 0 and id 2 at position 3.
    Model.ToggleSelected(0); // id 5
    Model.ToggleSelected(3); // id 2
    Model.Filter(1, "Bern"); // hidden marked rows are copied too
    // Each cell is followed by ";", each row ends in CRLF, the NULL v of no marked row appears,
    // and 1.5 uses the locale's decimal point; rows follow the current order, id 5 before id 2.
    EXPECT_EQ(Model.MarkedRowsText(),
              "5;Bern;needle;2;\r\n2;Rome;x;1" + QLocale().decimalPoint() + "5;\r\n");
    Model.SetAllSelected(true);
    EXPECT_EQ(Model.MarkedRowsText().count("\r\n"), 5);
    // Copying uses the full text, not the text cut at 300 characters.
    EXPECT_TRUE(Model.MarkedRowsText().contains(QString::fromStdString(Long('a') + "tail;")));
    Model.SetAllSelected(false);
    EXPECT_EQ(Model.MarkedRowsText(), "");
}

TEST_F(GridModelTest, FindWalksFullTextsBothWaysAndShowsAHiddenRowItFinds)
{
    // Then the Rome filter leaves only id 2, at position 0.
    Model.Sort(0, true); // ids 5 4 3 2 1
    Model.Filter(1, "Rome");
    // Back from the only shown row, past character 300, in a row the filter hides.
    Model.Find("TAIL", true, 0, 1);
    ASSERT_TRUE(Model.Found());
    // List row 2 holds id 3, found in the note column.
    EXPECT_EQ(Model.Found()->ListRow, 2u);
    EXPECT_EQ(Model.Found()->Column, 2);
    // It is shown again, in its place in the order.
    EXPECT_EQ(Model.Found()->Position, 0);
    EXPECT_FALSE(Model.IsHidden(2));
    // Id 3 is shown above id 2, as the descending order puts it.
    EXPECT_EQ(Column(Model, 0), (std::vector<QString>{"3", "2"}));
    // The start cell itself is never examined.
    Model.Find("tail", false, 0, 2);
    EXPECT_FALSE(Model.Found());
    // A NULL cell is searched as "null", so id 3's v in column 3 is found.
    Model.Find("NULL", false, 0, 2);
    ASSERT_TRUE(Model.Found());
    EXPECT_EQ(Model.Found()->Column, 3);
    EXPECT_EQ(Model.Found()->Position, 0);
    // An empty search text finds nothing.
    Model.Find("", false, -1, -1);
    EXPECT_FALSE(Model.Found());
    // Without a focused cell, forward from the first cell and backward from the last.
    Model.ResetFilter();
    // The order is again 5 4 3 2 1; forward from the first cell, id 5 is in Bern, so the first
    // Oslo is id 4, list row 3, at position 1.
    Model.Find("oslo", false, -1, -1);
    ASSERT_TRUE(Model.Found());
    EXPECT_EQ(Model.Found()->ListRow, 3u);
    EXPECT_EQ(Model.Found()->Position, 1);
    // Backward from the last cell the first Oslo met is id 1, list row 0, at position 4.
    Model.Find("oslo", true, -1, -1);
    ASSERT_TRUE(Model.Found());
    EXPECT_EQ(Model.Found()->ListRow, 0u);
    EXPECT_EQ(Model.Found()->Position, 4);
    EXPECT_EQ(Model.Found()->Column, 1);
}
