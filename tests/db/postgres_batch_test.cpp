#include "postgres_fixture.h"

#include <QElapsedTimer>
#include <thread>

using pgtest::Open;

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
            values << rs->Value(0).TextString();
        steps << "grid " + values.join(',');
    }
    for (const QString &message : ASession.Messages())
        steps << "message " + message;
    return steps;
}

} // namespace

TEST(PostgresBatch, ResultSetsAndNoticesArriveInBatchOrder)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    const auto notice = [](const QString &AText) {
        return "DO $$BEGIN RAISE NOTICE '" + AText + "';END$$";
    };
    EXPECT_EQ(
        Walk(*session, notice("first") + "; SELECT 'a' UNION ALL SELECT 'b'; " + notice("between") +
                           "; SELECT 'c'; " + notice("last")),
        QStringList({"message NOTICE:  first", "closed", "grid a,b", "message NOTICE:  between",
                     "closed", "grid c", "message NOTICE:  last", "closed"}));
    // Notices raised while rows are produced come with the step that read up to them
    // (how far libpq reads ahead decides which); none is lost and their order holds.
    const QStringList steps =
        Walk(*session, "CREATE FUNCTION pg_temp.shout(t text) RETURNS text LANGUAGE "
                       "plpgsql AS $$BEGIN RAISE WARNING 'row %', t; RETURN t; END$$; "
                       "SELECT pg_temp.shout(x) FROM (VALUES ('x'), ('y')) v(x); SELECT 'z'");
    EXPECT_EQ(steps.filter("message"),
              QStringList({"message WARNING:  row x", "message WARNING:  row y"}));
    EXPECT_EQ(steps.indexOf("grid z"), steps.size() - 1);
    EXPECT_LT(steps.indexOf("message WARNING:  row x"), steps.indexOf("grid x,y"));
}

TEST(PostgresBatch, StatementsWithoutRowsGiveClosedRecordsets)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    EXPECT_EQ(Walk(*session, "CREATE TABLE ddl_only(a int); ALTER TABLE ddl_only ADD b text; "
                             "DROP TABLE ddl_only"),
              QStringList({"closed", "closed", "closed"}));
    EXPECT_EQ(Walk(*session, ""), QStringList({"closed"}));
    EXPECT_EQ(Walk(*session, "-- only a comment\n ; ;"), QStringList({"closed"}));

    // A query without rows is still an open result set, with its columns.
    auto rs = session->Execute("SELECT 1 AS one, 'x'::varchar(7) AS two WHERE false");
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_TRUE(rs->Eof());
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Fields()[1].Name, "two");
    EXPECT_EQ(rs->Fields()[1].DefinedSize, 7);
    EXPECT_EQ(rs->NextRecordset(), nullptr);
}

TEST(PostgresBatch, AnErrorEndsTheBatchWithTheServersMessage)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    auto rs = session->Execute("CREATE TABLE err_mid(a int); INSERT INTO err_mid VALUES (1); "
                               "SELECT * FROM no_such_table; INSERT INTO err_mid VALUES (2)");
    EXPECT_FALSE(rs->IsOpen());
    rs = rs->NextRecordset();
    ASSERT_NE(rs, nullptr);
    try {
        rs->NextRecordset();
        FAIL() << "the failing statement raised nothing";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().contains("relation \"no_such_table\" does not exist"))
            << error.Message().toStdString();
    }
    // One implicit transaction covered the batch: nothing of it stayed.
    EXPECT_EQ(pgtest::Column(*session, "SELECT to_regclass('err_mid')::text"),
              QStringList{"<null>"});
    // An error in the first statement raises from Execute; the session goes on.
    EXPECT_THROW(session->Execute("SELEC 1"), db::TError);
    EXPECT_FALSE(session->IsBroken());
    EXPECT_EQ(pgtest::Column(*session, "SELECT 42"), QStringList{"42"});
}

TEST(PostgresBatch, ClosingAResultSetMidwayLeavesTheSessionUsable)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    {
        auto rs = session->Execute("SELECT g FROM generate_series(1, 1000000) g; "
                                   "CREATE TABLE never_made(a int)");
        ASSERT_FALSE(rs->Eof());
        rs->MoveNext();
        EXPECT_EQ(rs->Value(0).AsInt64(), 2);
        rs->Close(); // the rest of the batch is cancelled
    }
    EXPECT_EQ(pgtest::Column(*session, "SELECT to_regclass('never_made')::text"),
              QStringList{"<null>"});
    // Dropping a recordset without closing it does the same; so does a new batch.
    session->Execute("SELECT g FROM generate_series(1, 1000000) g");
    auto kept = session->Execute("SELECT g FROM generate_series(1, 1000000) g");
    EXPECT_EQ(pgtest::Column(*session, "SELECT 'next'"), QStringList{"next"});
    EXPECT_TRUE(kept->Eof());
    EXPECT_EQ(kept->NextRecordset(), nullptr);
}

TEST(PostgresBatch, CancelFromAnotherThreadStopsTheStatementAtOnce)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    QElapsedTimer timer;
    timer.start();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->Cancel();
    });
    try {
        session->Execute("SELECT pg_sleep(30)");
        ADD_FAILURE() << "the cancelled statement raised nothing";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().contains("canceling statement due to user request"))
            << error.Message().toStdString();
    }
    canceller.join();
    EXPECT_LT(timer.elapsed(), 1300);
    EXPECT_FALSE(session->IsBroken());
    session->ClearCancel(); // a cancel is kept until the next batch starts
    EXPECT_EQ(pgtest::Column(*session, "SELECT 'after'"), QStringList{"after"});

    // A cancel that comes before the statement reaches the server still stops it.
    timer.restart();
    session->Cancel();
    EXPECT_THROW(session->Execute("SELECT pg_sleep(30)"), db::TError);
    EXPECT_LT(timer.elapsed(), 1300);
    session->ClearCancel();

    // Also while rows are being fetched (enough of them that the server sends some
    // before it sleeps).
    auto rs = session->Execute(
        "SELECT g FROM generate_series(1, 100000) g UNION ALL SELECT 0 FROM pg_sleep(30)");
    ASSERT_FALSE(rs->Eof());
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->Cancel();
    });
    EXPECT_THROW(while (!rs->Eof()) rs->MoveNext(), db::TError);
    later.join();
    session->ClearCancel();
    EXPECT_EQ(pgtest::Column(*session, "SELECT 'again'"), QStringList{"again"});
}

TEST(PostgresBatch, ATerminatedSessionIsBrokenAndSaysWhy)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto victim = Open(conn);
    auto killer = Open(conn);
    const QString pid = pgtest::Column(*victim, "SELECT pg_backend_pid()").value(0);
    std::thread terminate([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pgtest::Run(*killer, "SELECT pg_terminate_backend(" + pid + ")");
    });
    try {
        pgtest::Run(*victim, "SELECT 1; SELECT pg_sleep(30)");
        ADD_FAILURE() << "the terminated batch raised nothing";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().contains("terminating connection due to administrator command"))
            << error.Message().toStdString();
    }
    terminate.join();
    EXPECT_TRUE(victim->IsBroken());
    EXPECT_THROW(victim->Execute("SELECT 1"), db::TError);
    EXPECT_FALSE(killer->IsBroken());
}

TEST(PostgresBatch, MessagesBeforeAnErrorAndCopyStayVisible)
{
    PG_DATABASE(conn, "kestrova_pg_batch");
    auto session = Open(conn);
    // The notices of the step that failed are there for the caller to show.
    try {
        session->Execute("DO $$BEGIN RAISE NOTICE 'before'; RAISE EXCEPTION 'boom'; END$$");
        ADD_FAILURE() << "the exception raised nothing";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().startsWith("ERROR:  boom")) << error.Message().toStdString();
    }
    EXPECT_EQ(session->Messages(), QStringList{"NOTICE:  before"});

    // COPY through the client has nowhere to go here: output is dropped with a note,
    // input fails with a message that says what to do instead.
    EXPECT_EQ(
        Walk(*session, "COPY (SELECT 1) TO STDOUT; SELECT 'after'"),
        QStringList({"message COPY TO STDOUT output is not shown here.", "closed", "grid after"}));
    try {
        pgtest::Run(*session, "CREATE TEMP TABLE copy_in(a int); COPY copy_in FROM STDIN");
        ADD_FAILURE() << "COPY FROM STDIN raised nothing";
    } catch (const db::TError &error) {
        EXPECT_TRUE(error.Message().contains("COPY FROM STDIN is not supported here"))
            << error.Message().toStdString();
    }
    EXPECT_EQ(pgtest::Column(*session, "SELECT 'usable'"), QStringList{"usable"});
}
