/*
 * Checks TConnection under concurrent use. Schema rowsets are read on one thread while a session
 * runs batches on another. Close interrupts a batch blocked on another thread. A session whose
 * server process was terminated gets a new one on its next batch. A TCancelToken stops a batch
 * whether it is cancelled before, during or just after sending. Each test opens its own connection
 * to the database that PG_DATABASE provides.
 */
#include "db/connection.h"
#include "postgres_fixture.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace
{

// Seven schema rowsets; three rounds of them make the 21 counted below.
const db::TSchema kLoaderRowsets[] = {db::adSchemaTables,        db::adSchemaProcedures,
                                      db::adSchemaIndexes,       db::adSchemaStatistics,
                                      db::adSchemaProviderTypes, db::adSchemaDBInfoKeywords,
                                      db::adSchemaSchemata};

int64_t FirstInt(db::TRecordset &ARecordset)
{
    // -1 marks an empty result, which no count or pid here can be.
    return ARecordset.Eof() ? -1 : ARecordset.Value(0).AsInt64();
}

} // namespace

TEST(PostgresConnection, TheLoaderAndABatchRunAtOnce)
{
    PG_DATABASE(conn, "kestrova_pg_connection");
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    // Atomic because the loader thread increments it while the main thread is running batches.
    std::atomic<int> rowsets{0};
    std::thread loader([&] {
        for (int round = 0; round < 3; ++round)
            for (db::TSchema schema : kLoaderRowsets) {
                auto rs = connection.OpenSchema(schema);
                while (!rs->Eof())
                    rs->MoveNext();
                ++rowsets;
            }
    });
    // The session comes from the same connection the loader is using, so both threads work through
    // it for the whole loop.
    auto session = connection.NewSession();
    for (int i = 0; i < 20; ++i) {
        // The second statement is reached through NextRecordset; the expected 20000 then 7 show
        // that results did not cross between the threads.
        auto rs = session->Execute("SELECT count(*) FROM generate_series(1, 20000); SELECT 7");
        EXPECT_EQ(FirstInt(*rs), 20000);
        rs = rs->NextRecordset();
        EXPECT_EQ(FirstInt(*rs), 7);
    }
    loader.join();
    // Read after join, so every one of the 7 × 3 = 21 rowsets was fully read.
    EXPECT_EQ(rowsets.load(), 21);
}

TEST(PostgresConnection, ClosingDuringABatchEndsItThroughItsErrorPath)
{
    PG_DATABASE(conn, "kestrova_pg_connection");
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    auto session = connection.NewSession();
    // Written by the batch thread and read only after join, which orders the two accesses.
    QString failure;
    QElapsedTimer timer;
    timer.start();
    std::thread batch([&] {
        try {
            session->Execute("SELECT pg_sleep(30)");
        } catch (const db::TError &error) {
            failure = error.Message();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    connection.Close();
    batch.join();
    EXPECT_FALSE(failure.isEmpty());
    // Far below the 30-second sleep, so Close did not wait for the statement to finish.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_THROW(session->Execute("SELECT 1"), db::TError);
}

TEST(PostgresConnection, AWindowWhoseSessionWasTerminatedGetsAFreshOne)
{
    PG_DATABASE(conn, "kestrova_pg_connection");
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    auto session = connection.NewSession();
    const int64_t pid = FirstInt(*session->Execute("SELECT pg_backend_pid()"));
    auto killer = pgtest::Open(conn);
    // Terminated from a second, independent session, so the dataset session learns of it only on
    // its next batch.
    pgtest::Run(*killer, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    // The first batch learns that the server ended the session, with its message...
    try {
        session->Execute("SELECT 1");
        ADD_FAILURE() << "a batch on a terminated session raised nothing";
    } catch (const db::TError &error) {
        EXPECT_FALSE(error.Message().isEmpty());
    }
    // ...and the next one runs on a new session, without reconnecting.
    const int64_t fresh = FirstInt(*session->Execute("SELECT pg_backend_pid()"));
    EXPECT_GT(fresh, 0);
    // A different backend pid proves that a new server session was used.
    EXPECT_NE(fresh, pid);
}

TEST(PostgresConnection, ACancelTokenStopsTheBatchHoweverSoonItIsAsked)
{
    PG_DATABASE(conn, "kestrova_pg_connection");
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    auto session = connection.NewSession();
    // Asked before the batch: none of it runs.
    db::TCancelToken early;
    // Cancelled before Execute, so the CREATE TABLE must never run; the count at the end checks
    // this.
    early.Cancel();
    EXPECT_THROW(session->Execute("CREATE TABLE made_anyway(a int)", early), db::TError);
    // Asked while the batch is being sent, or just after: the cancel is not lost.
    for (const int delayMs : {0, 1, 5, 50}) {
        // A new token for each delay, so the late Cancel at the end of an iteration touches only a
        // finished batch's token.
        db::TCancelToken token;
        QElapsedTimer timer;
        timer.start();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            token.Cancel();
        });
        EXPECT_THROW(session->Execute("SELECT pg_sleep(30)", token), db::TError) << delayMs;
        stopper.join();
        // The 3-second bound, against a 30-second sleep, shows that even a 0 ms cancel was not
        // lost.
        EXPECT_LT(timer.elapsed(), 3000) << delayMs;
        // A late cancel of the batch that ended does not reach the next one.
        token.Cancel();
    }
    // Zero proves the early-cancelled CREATE TABLE never ran, and the answer shows the session
    // still works after the cancelled batches.
    EXPECT_EQ(FirstInt(*session->Execute("SELECT count(*) FROM pg_class WHERE relname = "
                                         "'made_anyway'")),
              0);
}
