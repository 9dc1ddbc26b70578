/*
 * Checks a TDataset bound to a PostgreSQL session: how it finds a row key or states why a result
 * is read-only, and that server-generated columns are read-only and read back after a post. It
 * also checks that values of many kinds reach the server exactly and come back as the same kind,
 * that a post inside the user's aborted transaction fails with the server's reason, and that a
 * cancelled open stops. Data edits through Db->Session, while Db->Other sets up tables and
 * inspects them independently.
 */
#include "dataset_fixture.h"
#include "postgres_fixture.h"

#include <QElapsedTimer>
#include <thread>

using namespace datasettest;
using db::TDataset;
using db::TReadOnlyReason;
using db::TValue;

namespace
{

class PostgresDataset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PG_DATABASE(conn, "kestrova_dataset_pg");
        Db = std::make_unique<TSides>(conn);
        Data = std::make_unique<TDataset>(Db->Session);
    }

    // Open and Post wrap the call-then-Run pattern; the cancel test builds its call by hand so it
    // can pass a token to Run.
    void Open(const QString &AStatement) { Data->Run(Data->OpenCall(AStatement)); }
    void Post() { Data->Run(Data->PostCall()); }

    // Db is declared before Data, so Data, which was built on Db->Session, is destroyed first.
    std::unique_ptr<TSides> Db;
    std::unique_ptr<TDataset> Data;
};

// Takes an explicit size so that a zero byte is kept, where a length taken from the C string would
// stop.
db::TValue Binary(const char *ABytes, size_t ASize)
{
    return TValue::Binary(ABytes, ASize);
}

} // namespace

TEST_F(PostgresDataset, KeysAreFoundOrTheReasonIsGiven)
{
    Exec(*Db->Other,
         "DROP VIEW IF EXISTS keyed_view; DROP TABLE IF EXISTS pair, coded; "
         "CREATE TABLE pair (a int, b text, v text, PRIMARY KEY (a, b)); "
         "CREATE TABLE coded (loose int UNIQUE, code text NOT NULL UNIQUE, v text); "
         "CREATE VIEW keyed_view AS SELECT a, b, v FROM pair; "
         "INSERT INTO pair VALUES (1, 'x', 'one'); INSERT INTO coded VALUES (1, 'c', 'v')");
    // Detail lists the key columns missing from the result, or the relation that has no key.
    const struct {
        const char *Sql;
        TReadOnlyReason Reason;
        QStringList Detail;
    } cases[] = {
        {"SELECT * FROM pair", TReadOnlyReason::None, {}},
        {"SELECT v, a FROM pair", TReadOnlyReason::KeyNotInResult, {"a", "b"}},
        // A unique index of nullable columns does not identify a row.
        {"SELECT * FROM coded", TReadOnlyReason::None, {}},
        {"SELECT loose, v FROM coded", TReadOnlyReason::KeyNotInResult, {"code"}},
        {"SELECT * FROM keyed_view", TReadOnlyReason::NoKey, {"keyed_view"}},
        {"SELECT * FROM (SELECT a, b, v FROM pair WHERE a > 0) p", TReadOnlyReason::None, {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.Sql);
        Open(each.Sql);
        EXPECT_EQ(Data->ReadOnlyReason(), each.Reason);
        EXPECT_EQ(Data->ReadOnlyDetail(), each.Detail);
    }
    // code is NOT NULL UNIQUE, so it alone identifies the row; the edit of v must be posted using
    // it.
    Open("SELECT v, code FROM coded");
    Data->SetValue(0, Text("changed"));
    Post();
    EXPECT_EQ(Column(*Db->Other, "SELECT v FROM coded"), QStringList({"changed"}));
}

TEST_F(PostgresDataset, GeneratedAndAlwaysIdentityColumnsAreTheServersAndReadBack)
{
    Exec(*Db->Other, "DROP TABLE IF EXISTS made; CREATE TABLE made (id int GENERATED ALWAYS AS "
                     "IDENTITY PRIMARY KEY, x int, twice int GENERATED ALWAYS AS (x * 2) STORED)");
    Open("SELECT id, x, twice FROM made");
    EXPECT_TRUE(Data->ColumnReadOnly(0));
    EXPECT_FALSE(Data->ColumnReadOnly(1));
    EXPECT_TRUE(Data->ColumnReadOnly(2));
    // Only x is set; the identity id and the stored twice are filled by the server and read back
    // after Post.
    Data->Insert();
    Data->SetValue(1, TValue::Int64(21));
    Post();
    // x = 21 gives twice = 42, and the first identity value is 1.
    EXPECT_EQ(Cell(*Data, 0, 0), "1");
    EXPECT_EQ(Cell(*Data, 0, 2), "42");
    // Duplicate carries x over, and the server assigns the new id 2, which gives "1:42","2:42".
    Data->Duplicate();
    Post();
    EXPECT_EQ(Column(*Db->Other, "SELECT id || ':' || twice FROM made ORDER BY id"),
              QStringList({"1:42", "2:42"}));
}

TEST_F(PostgresDataset, ValuesOfEveryKindGoToTheServerExactly)
{
    Exec(*Db->Other, "DROP TABLE IF EXISTS typed; CREATE TABLE typed (id serial PRIMARY KEY, "
                     "n numeric(30,10), ts timestamp(6), d date, b boolean, bin bytea, f8 float8, "
                     "f4 real, t time(6), iv interval, u uuid, arr text[], j jsonb)");
    const int64_t day = *db::DaysFromCivil(2024, 2, 29);
    // 13 × 60 + 45 = 825 minutes; × 60 + 6 = 49506 seconds; × 1,000,000 + 123456 = 49506123456
    // microseconds.
    const int64_t clock = ((13 * 60 + 45) * 60 + 6) * int64_t(1000000) + 123456;
    const struct {
        int Column;
        TValue Value;
        const char *Server; // the column as text on the server
    } cases[] = {
        {1, TValue::Decimal("12345678901234567890.0123456789", 31),
         "12345678901234567890.0123456789"},
        {2, TValue::DateTime(day * db::MicrosecondsPerDay + clock), "2024-02-29 13:45:06.123456"},
        {3, TValue::Date(*db::DaysFromCivil(-43, 3, 15)), "0044-03-15 BC"},
        {4, TValue::Boolean(true), "true"},
        {5, Binary("\0\xff\\'", 4), "\\x00ff5c27"},
        {6, TValue::Double(0.1), "0.1"},
        {7, TValue::Single(1.5f), "1.5"},
        {8, TValue::Time(clock), "13:45:06.123456"},
        {9, Text("1 day 02:00:00"), "1 day 02:00:00"},
        {10, Text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {11, Text("{a,\"b c\"}"), "{a,\"b c\"}"},
        {12, Text("{\"k\": [1, 2]}"), "{\"k\": [1, 2]}"},
    };
    // SELECT * keeps the table's column order, so indexes 1 to 12 are n through j, and id at 0 is
    // left to the serial default.
    Open("SELECT * FROM typed");
    Data->Insert();
    for (const auto &each : cases)
        Data->SetValue(each.Column, each.Value);
    Post();
    for (const auto &each : cases) {
        const QString column = Data->Field(each.Column).Name;
        SCOPED_TRACE(column.toStdString());
        // Casting to text on the server compares the stored value, not the dataset's own
        // rendering.
        EXPECT_EQ(Column(*Db->Other, "SELECT " + column + "::text FROM typed"),
                  QStringList({QString::fromUtf8(each.Server)}));
        // Read back as the same kind of value, so that the grid shows it as it will show
        // it after a refresh.
        EXPECT_EQ(Data->Value(0, each.Column).Kind(), each.Value.Kind());
    }
}

TEST_F(PostgresDataset, AFailedTransactionOfTheUserRefusesThePostWithTheServersReason)
{
    Exec(*Db->Other, "DROP TABLE IF EXISTS plain; CREATE TABLE plain (id int PRIMARY KEY, v text); "
                     "INSERT INTO plain VALUES (1, 'a')");
    Open("SELECT * FROM plain");
    Exec(*Db->Session, "BEGIN");
    // ErrorOf yields "<no error>" when nothing is thrown, so this confirms that the division
    // failed and aborted the open transaction.
    EXPECT_NE(ErrorOf([&] { Exec(*Db->Session, "SELECT 1 / 0"); }), "<no error>");
    Data->SetValue(1, Text("b"));
    EXPECT_TRUE(ErrorOf([&] { Post(); }).contains("current transaction is aborted"));
    Exec(*Db->Session, "ROLLBACK");
    // The edit survived the refused post, so posting again after ROLLBACK writes it.
    Post();
    EXPECT_EQ(Column(*Db->Other, "SELECT v FROM plain"), QStringList({"b"}));
}

TEST_F(PostgresDataset, AStatementThatTakesLongStopsWhenCancelled)
{
    db::TCancelToken token;
    // The lambda holds a copy of the token, so the test relies on copies sharing one cancel state
    // with the token passed to Run.
    std::thread stopper([token]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.Cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const db::TDatasetCall call = Data->OpenCall("SELECT pg_sleep(30) AS nap");
    const QString error = ErrorOf([&] { Data->Run(call, token); });
    stopper.join();
    EXPECT_TRUE(error.contains("cancel")) << error.toStdString();
    EXPECT_LT(timer.elapsed(), 10000);
    // A cancelled open leaves the dataset inactive, and the next Open succeeds at once on the same
    // session.
    EXPECT_FALSE(Data->Active());
    // The session is usable again at once.
    Open("SELECT 1 AS one");
    EXPECT_EQ(Data->RecordCount(), 1);
}
