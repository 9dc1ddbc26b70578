#include "db/connection.h"
#include "odbc_fixture.h"

#include <QElapsedTimer>
#include <thread>

using namespace odbctest;

namespace
{

// What a caller that prints the messages of each step, then reads the result set,
// shows, in order.
QStringList Walk(db::TBackendSession &ASession, const QString &ABatch)
{
    QStringList steps;
    for (auto rs = ASession.Execute(ABatch); rs; rs = rs->NextRecordset()) {
        for (const QString &message : ASession.Messages())
            steps << "message " + message;
        if (!rs->IsOpen()) {
            steps << "closed";
            continue;
        }
        QStringList values;
        for (; !rs->Eof(); rs->MoveNext())
            values << Text(rs->Value(0));
        steps << "grid " + values.join(',');
    }
    for (const QString &message : ASession.Messages())
        steps << "message " + message;
    return steps;
}

QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const db::TError &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

class OdbcBatch : public ::testing::TestWithParam<TTarget>
{
};

} // namespace

TEST_P(OdbcBatch, EveryResultSetOfABatchArrivesInOrder)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    Exec(*session, "DROP TABLE IF EXISTS batch_t");
    EXPECT_EQ(Walk(*session, "CREATE TABLE batch_t(a INTEGER); "
                             "INSERT INTO batch_t VALUES (1), (2), (3); SELECT a FROM batch_t ORDER "
                             "BY a; UPDATE batch_t SET a = a + 10 WHERE a > 1; SELECT 'x' UNION ALL "
                             "SELECT 'y'; DELETE FROM batch_t WHERE a = 1; DROP TABLE batch_t"),
              QStringList({"closed", "message (3 rows affected)", "closed", "grid 1,2,3",
                           "message (2 rows affected)", "closed", "grid x,y",
                           "message (1 row affected)", "closed", "closed"}));
    // Blanks and comments alone give one closed result; a query without rows is open.
    EXPECT_EQ(Walk(*session, " -- nothing\n "), QStringList({"closed"}));
    auto rs = session->Execute("SELECT 1 AS one, 'x' AS two FROM (SELECT 1 AS z) q WHERE 1 = 0");
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_TRUE(rs->Eof());
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Fields()[1].Name, "two");
    EXPECT_EQ(rs->NextRecordset(), nullptr);
}

TEST_P(OdbcBatch, AnErrorInTheThirdOfFiveStatementsEndsTheBatchWithTheServersMessage)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    Exec(*session, "DROP TABLE IF EXISTS err_t");
    const QString batch = "CREATE TABLE err_t(a INTEGER); INSERT INTO err_t VALUES (1); "
                          "SELECT * FROM no_such_table; INSERT INTO err_t VALUES (2); SELECT 5";
    QStringList seen;
    const QString message = ErrorOf([&] {
        for (auto rs = session->Execute(batch); rs; rs = rs->NextRecordset())
            seen << (rs->IsOpen() ? "open" : "closed");
    });
    EXPECT_TRUE(message.contains("no_such_table")) << message.toStdString();
    EXPECT_FALSE(session->IsBroken());
    // What ran before the error: SQLite's driver runs statement by statement and shows
    // both results; PostgreSQL undoes the whole batch; MariaDB's driver reads a batch's
    // results at once and reports only the error, the statements before it having run.
    const QString count = "SELECT count(*) FROM err_t";
    switch (GetParam()) {
    case Sqlite:
        EXPECT_EQ(seen, QStringList({"closed", "closed"}));
        EXPECT_EQ(Column(*session, count), QStringList{"1"});
        break;
    case Postgres:
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_TRUE(ErrorOf([&] { Column(*session, count); }).contains("err_t"));
        break;
    case MariaDb:
        EXPECT_EQ(Column(*session, count), QStringList{"1"});
        break;
    }
    Exec(*session, "DROP TABLE IF EXISTS err_t");
    // An error in the first statement raises from Execute; the session goes on.
    EXPECT_THROW(session->Execute("SELEC 1"), db::TError);
    EXPECT_EQ(Column(*session, "SELECT 42"), QStringList{"42"});
}

TEST_P(OdbcBatch, ClosingOrDroppingAResultMidwayLeavesTheSessionUsable)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    const QString many = GetParam() == Postgres
                             ? "SELECT g FROM generate_series(1, 5000) g"
                             : "WITH RECURSIVE r(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM r "
                               "WHERE g < 5000) SELECT g FROM r";
    {
        auto rs = session->Execute(many + "; SELECT 2");
        rs->MoveNext();
        EXPECT_EQ(Text(rs->Value(0)), "2");
        rs->Close();
        EXPECT_TRUE(rs->Eof());
    }
    auto kept = session->Execute(many);
    EXPECT_EQ(Column(*session, "SELECT 'again'"), QStringList{"again"});
    EXPECT_TRUE(kept->Eof()); // a new batch ended the old one
    EXPECT_EQ(kept->NextRecordset(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcBatch, ODBC_TARGETS);

// MariaDB's driver passes no warnings on; psqlODBC passes the server's notices.
TEST(OdbcMessages, InformationalMessagesArriveWithTheirSteps)
{
    ODBC_TARGET(conn, Postgres);
    auto session = Open(conn);
    const QStringList steps =
        Walk(*session, "DO $$BEGIN RAISE NOTICE 'first'; END$$; SELECT 'a'; "
                       "DO $$BEGIN RAISE WARNING 'second'; END$$; SELECT 'b'");
    // psqlODBC hands a batch's notices over one step early; none is lost and their
    // order holds.
    EXPECT_EQ(steps.filter("message"),
              QStringList({"message NOTICE: first", "message WARNING: second"}));
    EXPECT_EQ(steps.filter("grid"), QStringList({"grid a", "grid b"}));
}

TEST(OdbcCancel, ALongStatementStopsOnCancelFromAnotherThread)
{
    for (const TTarget target : {MariaDb, Postgres}) {
        const QString conn = ConnectionString(target);
        if (conn.isEmpty())
            GTEST_SKIP() << "needs ./test";
        auto session = Open(conn);
        QElapsedTimer timer;
        timer.start();
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            session->Cancel();
        });
        const QString message = ErrorOf([&] {
            Exec(*session, target == MariaDb ? "SELECT SLEEP(30)" : "SELECT pg_sleep(30)");
        });
        canceller.join();
        EXPECT_LT(timer.elapsed(), 10000) << TargetName(target);
        // MariaDB's SLEEP returns 1 when it is interrupted instead of failing.
        if (target == Postgres) {
            EXPECT_TRUE(message.contains("cancel")) << message.toStdString();
        }
        EXPECT_FALSE(session->IsBroken());
        // The cancel is kept until the next batch begins (the connection clears it then).
        EXPECT_FALSE(ErrorOf([&] { Exec(*session, "SELECT 3"); }).isEmpty());
        session->ClearCancel();
        EXPECT_EQ(Column(*session, "SELECT 3"), QStringList{"3"}) << TargetName(target);
    }
}

TEST(OdbcSessions, ABrokenSessionIsReplacedAndAClosedConnectionStopsItsBatch)
{
    ODBC_TARGET(conn, MariaDb);
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    auto window = connection.NewSession();
    auto rs = window->Execute("SELECT CONNECTION_ID()");
    const QString id = Text(rs->Value(0));
    rs.reset();
    // The server drops the window's session: the next batch fails, the one after it
    // runs on a new session.
    auto killer = Open(conn);
    Exec(*killer, "KILL " + id);
    EXPECT_THROW(window->Execute("SELECT 1"), db::TError);
    auto again = window->Execute("SELECT CONNECTION_ID()");
    EXPECT_NE(Text(again->Value(0)), id);
    again.reset();

    // Closing the connection cancels a running batch; its thread ends through its error.
    QString message;
    std::thread running([&] {
        message = ErrorOf([&] {
            for (auto r = window->Execute("SELECT SLEEP(20); SELECT 2"); r; r = r->NextRecordset())
                while (!r->Eof())
                    r->MoveNext();
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QElapsedTimer timer;
    timer.start();
    connection.Close();
    running.join();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(message.contains("closed")) << message.toStdString();
    // The catalogue's session works after opening again.
    connection.Open();
    EXPECT_GE(connection.OpenSchema(db::adSchemaTables)->FieldCount(), 4);
}
