// The logical connection: choosing the provider, sessions per window, and several
// threads on one connection, including a close while a batch runs.
#include "sqlite_test_util.h"

#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace db;

namespace
{

// A query that never ends by itself.
const QString Endless = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n");
// One long statement that returns nothing until it is done.
const QString LongCount = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 2000000000)"
    " SELECT count(*) FROM n");

// Runs AAction and returns the message of a TError it throws, or an empty string when it finishes;
// other exception types pass through to the test.
QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const TError &error) {
        return error.Message();
    }
    return {};
}

} // namespace

// Each test starts with a fresh temporary file holding a table, an index, a view and three rows,
// already open on Db.
class Connection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Path = Dir.filePath(QStringLiteral("shop.db"));
        sqlitetest::MakeDatabase(Path, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT);"
                                       "CREATE INDEX ix_items_name ON items(name);"
                                       "CREATE VIEW named AS SELECT name FROM items;"
                                       "INSERT INTO items(name) VALUES ('a'), ('b'), ('c');");
        Db.SetConnectionString(sqlitetest::ConnectionString(Path));
        Db.Open();
    }

    // Declared before Db so it is destroyed after it, since members are destroyed in reverse
    // order: the connection is gone before the directory and its file are removed.
    QTemporaryDir Dir;
    QString Path;
    TConnection Db;
};

TEST_F(Connection, UnknownOrMissingProviderIsNamedWithTheAvailableOnes)
{
    TConnection other;
    // The last case is a malformed item, which the message quotes just as it quotes an unknown
    // provider.
    struct Case {
        QString ConnectionString, Expected;
    } cases[] = {
        {QStringLiteral("Provider=Oracle;Data Source=x"), QStringLiteral("\"Oracle\"")},
        {QStringLiteral("Data Source=x"), QStringLiteral("names no provider")},
        {QStringLiteral("Provider=SQLite;Data Source=") + Dir.filePath(QStringLiteral("no.db")),
         QStringLiteral("does not exist")},
        {QStringLiteral("Provider=SQLite;broken"), QStringLiteral("\"broken\"")},
    };
    // Every failing open must say what was wrong and leave the connection closed, and when the
    // string does not name SQLite the message must also list it among the available providers.
    for (const Case &c : cases) {
        other.SetConnectionString(c.ConnectionString);
        const QString message = ErrorOf([&] { other.Open(); });
        EXPECT_TRUE(message.contains(c.Expected)) << message.toStdString();
        if (!c.ConnectionString.contains(QStringLiteral("SQLite"))) {
            EXPECT_TRUE(message.contains(QStringLiteral("SQLite"))) << message.toStdString();
        }
        EXPECT_FALSE(other.Connected());
    }
    // Credentials mean nothing to SQLite but must not stop it from opening.
    other.SetConnectionString(QStringLiteral("provider=sqlite;Data Source=") + Path);
    // The provider name matches regardless of case, as 'sqlite' shows.
    other.Open(QStringLiteral("user"), QStringLiteral("secret"));
    EXPECT_TRUE(other.Connected());
}

TEST_F(Connection, SessionsFailWhileClosedAndWorkAgainAfterOpen)
{
    // Created while open and kept across the close and reopen below, so its failure and its
    // recovery belong to the same object.
    auto session = Db.NewSession();
    // Temporary tables live as long as the window's session.
    for (auto rs = session->Execute(QStringLiteral("CREATE TEMP TABLE mine(a); "
                                                   "INSERT INTO mine VALUES (1)"));
         rs; rs = rs->NextRecordset()) {
    }
    // A cancel of the catalogue with nothing running does not spoil the next read.
    Db.Cancel();
    auto rs = session->Execute(QStringLiteral("SELECT count(*) FROM mine"));
    EXPECT_EQ(rs->Value(0).AsInt64(), 1);
    // Catalogue rows come through the connection itself, not through the session.
    EXPECT_FALSE(Db.OpenSchema(adSchemaTables)->Eof());

    Db.Close();
    EXPECT_FALSE(Db.Connected());
    // After Close, the session throws instead of running, with a message saying the connection is
    // not open.
    EXPECT_TRUE(ErrorOf([&] {
                    session->Execute(QStringLiteral("SELECT 1"));
                }).contains(QStringLiteral("not open")));
    EXPECT_THROW(Db.OpenSchema(adSchemaTables), TError);
    Db.Close(); // twice is harmless

    // Reopening makes the old session usable again, but it now runs on a new underlying session,
    // so the temporary table made earlier is gone.
    Db.Open();
    rs = session->Execute(QStringLiteral("SELECT count(*) FROM items"));
    EXPECT_EQ(rs->Value(0).AsInt64(), 3);
    EXPECT_THROW(session->Execute(QStringLiteral("SELECT * FROM mine")), TError); // a new session
}

TEST_F(Connection, ACancelTokenStopsItsBatchBeforeBetweenAndDuringStatements)
{
    auto session = Db.NewSession();
    // Counts catalogue entries named 'made'; the final check expects 0, which shows that no
    // cancelled batch ever created the table.
    const QString made = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'made'");
    // Before the batch starts: none of it runs.
    TCancelToken early;
    early.Cancel();
    EXPECT_EQ(ErrorOf([&] { session->Execute(QStringLiteral("CREATE TABLE made(a)"), early); }),
              QStringLiteral("The batch was cancelled."));
    // Between two statements: the next one does not start.
    TCancelToken between;
    // The first statement's recordset comes back before the cancel, so only the step to the CREATE
    // statement sees it.
    auto rs = session->Execute(QStringLiteral("SELECT 1; CREATE TABLE made(a)"), between);
    between.Cancel();
    EXPECT_THROW(rs->NextRecordset(), TError);
    rs.reset();
    // While a statement runs, from another thread, however soon after the start.
    for (const int delayMs : {0, 1, 5, 50}) {
        // Delays from 0 to 50 ms vary whether the cancel lands before the statement starts or
        // while it counts; either way the error must mention cancel.
        TCancelToken during;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            during.Cancel();
        });
        EXPECT_TRUE(ErrorOf([&] {
                        session->Execute(LongCount, during);
                    }).contains(QStringLiteral("cancel")))
            << delayMs;
        // Joined before the late cancel and the next round, so no stopper thread outlives its
        // token.
        stopper.join();
        // A late cancel of a batch that has ended spoils nothing that follows.
        during.Cancel();
    }
    EXPECT_EQ(session->Execute(made)->Value(0).AsInt64(), 0);
}

TEST_F(Connection, ARecordsetOutlivesItsSessionAndConnection)
{
    // Declared outside the block so that the recordset survives the connection and session
    // destroyed at the closing brace.
    std::unique_ptr<TRecordset> rs;
    {
        TConnection temporary;
        temporary.SetConnectionString(sqlitetest::ConnectionString(Path));
        temporary.Open();
        rs = temporary.NewSession()->Execute(QStringLiteral("SELECT name FROM items ORDER BY id"));
    }
    // The connection closed under the recordset: it fails cleanly instead of reading
    // freed memory.
    EXPECT_EQ(rs->Value(0).TextString(), QStringLiteral("a"));
    // The current row stays readable, but moving on must fail with a message about the closed
    // connection.
    EXPECT_TRUE(ErrorOf([&] { rs->MoveNext(); }).contains(QStringLiteral("closed")));
}

TEST_F(Connection, AttachedDatabasesAreSeenByTheCatalogueAndEveryWindow)
{
    const QString aux = Dir.filePath(QStringLiteral("old.db"));
    sqlitetest::MakeDatabase(aux, "CREATE TABLE archive(id INTEGER); "
                                  "INSERT INTO archive VALUES (1), (2);");
    TConnection attached;
    // The Attach value is alias=path and is quoted because it contains '='; the alias then serves
    // as the schema name, both in catalogue restrictions and as old.archive in SQL.
    attached.SetConnectionString(sqlitetest::ConnectionString(Path) +
                                 QStringLiteral(";Attach=\"old=%1\"").arg(aux));
    attached.Open();
    // The schema and table positions of the restrictions pick out old.archive, which must give
    // exactly one row.
    auto tables = attached.OpenSchema(
        adSchemaTables, {QVariant(), QStringLiteral("old"), QStringLiteral("archive")});
    EXPECT_EQ(sqlitetest::Rows(*tables).size(), 1);
    auto rs = attached.NewSession()->Execute(QStringLiteral("SELECT count(*) FROM old.archive"));
    EXPECT_EQ(rs->Value(0).AsInt64(), 2);

    // A missing attach file must fail the open, name the path in the message and leave no file
    // created.
    const QString missing = Dir.filePath(QStringLiteral("gone.db"));
    attached.SetConnectionString(sqlitetest::ConnectionString(Path) +
                                 QStringLiteral(";Attach=\"old=%1\"").arg(missing));
    const QString message = ErrorOf([&] { attached.Open(); });
    EXPECT_TRUE(message.contains(missing) && message.contains(QStringLiteral("does not exist")))
        << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(Connection, LoaderAndBatchesRunAtOnceOnOneConnection)
{
    // The same scenario runs first on the file, then on an in-memory database with the table made
    // again.
    for (const bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "in-memory database" : "database file");
        if (memory) {
            // Sessions of a shared in-memory database lock each other's tables
            // instead of the file: the same work must still succeed.
            Db.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=:memory:"));
            // Db is still open here; the CREATE TABLE items that follows would fail on the file,
            // so this Open must switch Db to the new database.
            Db.Open();
            // Every recordset of the batch is stepped through so that each statement runs.
            for (auto rs = Db.NewSession()->Execute(
                     QStringLiteral("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT);"
                                    "CREATE INDEX ix_items_name ON items(name);"
                                    "INSERT INTO items(name) VALUES ('a'), ('b'), ('c');"));
                 rs; rs = rs->NextRecordset()) {
            }
        }
        // The catalogue loader reads its seven rowsets on the primary session while two
        // windows run batches on their own sessions and the window thread reads details.
        std::atomic<int> failures{0}, running{2};
        // Thirty rounds over seven schema rowsets, reading the first column of every row; errors
        // are counted instead of thrown, because an exception leaving a std::thread ends the
        // program.
        std::thread loader([&] {
            const TSchema schemas[] = {
                adSchemaTables,        adSchemaProcedures,     adSchemaIndexes, adSchemaStatistics,
                adSchemaProviderTypes, adSchemaDBInfoKeywords, adSchemaSchemata};
            for (int round = 0; round < 30; ++round)
                for (TSchema schema : schemas) {
                    try {
                        auto rs = Db.OpenSchema(schema);
                        for (; !rs->Eof(); rs->MoveNext())
                            rs->Value(0);
                    } catch (const TError &error) {
                        ADD_FAILURE() << error.what();
                        ++failures;
                    }
                }
        });
        // Each window inserts 50 rows tagged with its number and checks after each insert that its
        // own count rose by exactly one, so lost or doubled inserts under contention show up.
        auto batch = [&](int AWindow) {
            auto session = Db.NewSession();
            for (int i = 0; i < 50; ++i) {
                try {
                    auto rs = session->Execute(
                        QStringLiteral("INSERT INTO items(name) VALUES ('w%1-%2');"
                                       "SELECT count(*) FROM items WHERE name LIKE 'w%1-%'")
                            .arg(AWindow)
                            .arg(i));
                    // The first recordset belongs to the INSERT; the count comes from the second.
                    rs = rs->NextRecordset();
                    EXPECT_EQ(rs->Value(0).AsInt64(), i + 1);
                } catch (const TError &error) {
                    ADD_FAILURE() << error.what();
                    ++failures;
                }
            }
            // Reached on every path because errors are caught, so the polling loop below always
            // ends.
            --running;
        };
        std::thread first(batch, 1), second(batch, 2);
        // The window thread keeps reading column details until both batches finish, and items
        // always has two columns.
        while (running > 0) {
            auto columns =
                Db.OpenSchema(adSchemaColumns, {QVariant(), QVariant(), QStringLiteral("items")});
            EXPECT_EQ(sqlitetest::Rows(*columns).size(), 2);
        }
        loader.join();
        first.join();
        second.join();
        EXPECT_EQ(failures, 0);
        auto count =
            Db.OpenSchema(adSchemaStatistics, {QVariant(), QVariant(), QStringLiteral("items")});
        // 3 initial rows plus 50 from each of the two windows gives 103.
        EXPECT_EQ(count->Value(QStringLiteral("CARDINALITY")).AsInt64(), 103);
    }
}

TEST_F(Connection, ClosingCancelsRunningBatchesWhichEndThroughTheirErrorPath)
{
    // In the fetch case the close arrives while rows stream from the endless query; in the other,
    // while Execute is still inside the long count.
    struct Case {
        const char *Name;
        QString Batch;
        bool Fetch; // read rows until the close stops them, or wait inside Execute
    } cases[] = {
        {"during a fetch", Endless, true},
        {"during one long statement", LongCount, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Reopened each round because the previous round closed Db.
        Db.Open();
        auto session = Db.NewSession();
        session->Execute(QStringLiteral("SELECT 1")); // the window's session is open
        std::atomic<bool> started{false};
        std::atomic<long> rows{0};
        QString error;
        std::thread worker([&] {
            error = ErrorOf([&] {
                // For the long statement the flag is set before Execute, which returns no rows
                // until done; for the fetch it waits until more than 100 rows have arrived.
                started = !c.Fetch;
                auto rs = session->Execute(c.Batch);
                for (; !rs->Eof(); rs->MoveNext())
                    started = ++rows > 100;
            });
        });
        while (!started)
            std::this_thread::yield();
        // Gives the long statement time to get under way inside Execute before the close.
        if (!c.Fetch)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Db.Close(); // returns without waiting for the batch
        worker.join();
        // Both cases must end in the worker with an error that mentions the closed connection,
        // raised through its normal error path.
        EXPECT_TRUE(error.contains(QStringLiteral("closed"))) << error.toStdString();
        if (c.Fetch) {
            // More than 100 rows shows the fetch was really running when the connection closed.
            EXPECT_GT(rows, 100);
        }
    }
}
