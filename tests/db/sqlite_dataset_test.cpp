/*
 * Drives the SQLite dataset against a database file that each test builds afresh with the raw
 * library. It covers where a rowid may be spliced into a SELECT, whether an opened result can be
 * edited and why not, how generated columns are refused and read back, and which storage class
 * each typed value lands in. Every fixture test opens a statement on Data, edits and posts, then
 * checks the table through Db->Other rather than through the dataset, so a posted change is seen
 * as stored.
 */
#include "dataset_fixture.h"
#include "db/sqlite/sqlite_editable.h"
#include "sqlite_test_util.h"

using namespace datasettest;
using db::TDataset;
using db::TReadOnlyReason;
using db::TValue;

namespace
{

// Folder is declared before Db and Data, so it is destroyed after them: the dataset and the
// session are gone before the directory and its file are removed.
class SqliteDataset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = Folder.filePath("data.db");
        // customers keys by its rowid alias id, pair has a composite key and no rowid, made has a
        // generated column and no key at all, names is a view over customers, and typed has one
        // column per declared type the value test writes.
        sqlitetest::MakeDatabase(
            path, "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, city TEXT);"
                  "INSERT INTO customers (name, city) VALUES ('Анна', 'Москва'), ('Борис', "
                  "'Москва'), ('Вера', 'Казань');"
                  "CREATE TABLE pair (a TEXT NOT NULL, b INTEGER NOT NULL, v TEXT, "
                  "PRIMARY KEY (a, b)) WITHOUT ROWID;"
                  "INSERT INTO pair VALUES ('x', 1, 'one');"
                  "CREATE TABLE made (x INTEGER, twice INTEGER AS (x * 2), note TEXT);"
                  "CREATE VIEW names AS SELECT id, name FROM customers;"
                  "CREATE TABLE typed (d DATE, ts DATETIME, t TIME, flag BOOLEAN, amount "
                  "NUMERIC(10,2), data BLOB, ratio REAL)");
        // Db must exist before Data, which is built on its Session.
        Db = std::make_unique<TSides>(sqlitetest::ConnectionString(path));
        Data = std::make_unique<TDataset>(Db->Session);
    }

    void Open(const QString &AStatement) { Data->Run(Data->OpenCall(AStatement)); }
    void Post() { Data->Run(Data->PostCall()); }

    QTemporaryDir Folder;
    std::unique_ptr<TSides> Db;
    std::unique_ptr<TDataset> Data;
};

} // namespace

// Point is the offset of the outer FROM, e.g. 9 in "SELECT * FROM t" and 12 in the second case. A
// FROM inside a string, a quoted name, a comment or a subquery is passed over. DISTINCT, GROUP BY,
// UNION, WITH, VALUES and a SELECT without FROM all give -1.
TEST(SqliteRowidPoint, OnlyAPlainSelectTakesTheRowid)
{
    const struct {
        const char *Sql;
        int Point; // where ", rowid" goes; -1: nowhere
    } cases[] = {
        {"SELECT * FROM t", 9},
        {"select name from t where x = 'from' order by 1", 12},
        {"SELECT 'FROM', \"from\", [from], `from` /* FROM */ FROM t", 49},
        {"-- FROM\nSELECT (SELECT max(a) FROM u) AS m FROM t", 43},
        {"SELECT ALL a FROM t", 13},
        {"SELECT DISTINCT a FROM t", -1},
        {"SELECT a, count(*) FROM t GROUP BY a", -1},
        {"SELECT a FROM t UNION SELECT a FROM u", -1},
        {"WITH x AS (SELECT 1) SELECT * FROM x", -1},
        {"VALUES (1)", -1},
        {"SELECT 1", -1},
    };
    for (const auto &each : cases)
        EXPECT_EQ(db::SqliteRowidPoint(QString::fromUtf8(each.Sql)), each.Point) << each.Sql;
}

TEST_F(SqliteDataset, KeysAreFoundOrTheReasonIsGiven)
{
    const struct {
        const char *Sql;
        TReadOnlyReason Reason;
        QStringList Detail;
        // Fields counts only the visible fields: the rowid added to "SELECT name FROM customers"
        // leaves it at 1.
        int Fields;
    } cases[] = {
        {"SELECT * FROM pair", TReadOnlyReason::None, {}, 3},
        {"SELECT v FROM pair", TReadOnlyReason::KeyNotInResult, {"a", "b"}, 1},
        // The rowid (here the INTEGER PRIMARY KEY) is added where it leaves the rows be.
        {"SELECT name FROM customers ORDER BY 1", TReadOnlyReason::None, {}, 1},
        {"SELECT DISTINCT city FROM customers", TReadOnlyReason::KeyNotInResult, {"id"}, 1},
        {"SELECT city, count(*) AS n FROM customers GROUP BY city",
         TReadOnlyReason::KeyNotInResult,
         {"id"},
         2},
        // A view's columns are its table's.
        {"SELECT * FROM names", TReadOnlyReason::None, {}, 2},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.Sql);
        // The same Data opens every case, each open replacing the last.
        Open(each.Sql);
        EXPECT_EQ(Data->ReadOnlyReason(), each.Reason);
        EXPECT_EQ(Data->ReadOnlyDetail(), each.Detail);
        EXPECT_EQ(Data->FieldCount(), each.Fields);
    }
    // ORDER BY 1 still sorts by the name, not by the added rowid.
    Open("SELECT name FROM customers ORDER BY 1 DESC");
    // Вера has id 3, so the edit below reaches that row only if the hidden rowid travelled with
    // the sorted row.
    EXPECT_EQ(Cell(*Data, 0, 0), "Вера");
    Data->SetValue(0, Text("Вера Попова"));
    Post();
    EXPECT_EQ(Column(*Db->Other, "SELECT name FROM customers WHERE id = 3"),
              QStringList({"Вера Попова"}));
}

// twice is computed by SQLite, so 42 can only come from reading the row back after the post; the
// second post updates that same row, which made, having no key, can be matched on only by its
// hidden rowid.
TEST_F(SqliteDataset, AGeneratedColumnIsReadOnlyAndReadBack)
{
    Open("SELECT x, twice, note FROM made");
    EXPECT_FALSE(Data->ColumnReadOnly(0));
    EXPECT_TRUE(Data->ColumnReadOnly(1));
    Data->Insert();
    Data->SetValue(0, TValue::Int64(21));
    Post();
    EXPECT_EQ(Cell(*Data, 0, 1), "42");
    Data->SetValue(2, Text("keyed by its hidden rowid"));
    Post();
    EXPECT_EQ(Column(*Db->Other, "SELECT note FROM made WHERE x = 21"),
              QStringList({"keyed by its hidden rowid"}));
}

TEST_F(SqliteDataset, ValuesAreStoredInTheFormsSqliteReadsBack)
{
    const int64_t day = *db::DaysFromCivil(2024, 2, 29);
    // 10:30:00.5 in microseconds: (36000 + 1800) s × 1000000 + 500000 = 37800500000.
    const int64_t clock = (10 * 3600 + 30 * 60) * int64_t(1000000) + 500000;
    const struct {
        int Column;
        TValue Value;
        const char *Stored;   // typeof(column) || ':' || column
        const char *ReadBack; // what the dataset shows after the post; null: the value
    } cases[] = {
        {0, TValue::Date(day), "text:2024-02-29", nullptr},
        {1, TValue::DateTime(day * db::MicrosecondsPerDay + clock), "text:2024-02-29 10:30:00.5",
         nullptr},
        {2, TValue::Time(clock), "text:10:30:00.5", nullptr},
        {3, TValue::Boolean(true), "integer:1", nullptr},
        // A NUMERIC column keeps what fits a number as one: shown as SQLite stored it.
        {4, TValue::Decimal("10.25", 5), "real:10.25", "10.25"},
        {5, TValue::Binary("\0\x01", 2), "blob:0001", nullptr},
        {6, TValue::Double(0.1), "real:0.1", nullptr},
    };
    Open("SELECT d, ts, t, flag, amount, data, ratio FROM typed");
    Data->Insert();
    // Every column is set before the one Post, so the row is written in a single insert.
    for (const auto &each : cases)
        Data->SetValue(each.Column, each.Value);
    Post();
    for (const auto &each : cases) {
        const QString column = Data->Field(each.Column).Name;
        SCOPED_TRACE(column.toStdString());
        EXPECT_EQ(
            Column(*Db->Other, QStringLiteral("SELECT typeof(%1) || ':' || CASE typeof(%1) "
                                              "WHEN 'blob' THEN hex(%1) ELSE %1 END FROM typed")
                                   .arg(column)),
            QStringList({QString::fromUtf8(each.Stored)}));
        EXPECT_EQ(odbctest::Text(Data->Value(0, each.Column)),
                  each.ReadBack ? QString::fromUtf8(each.ReadBack) : odbctest::Text(each.Value));
    }
}
