// Opening SQLite databases and running batches on them.
#include "sqlite_test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace db;

namespace
{

// Opens APath and returns the error message, or "" when it opened.
QString OpenError(const QString &APath, const QString &AExtra = {})
{
    // Any TError from opening becomes the returned message; the opened session is discarded at
    // once.
    try {
        sqlitetest::OpenBackend(APath, AExtra);
    } catch (const TError &error) {
        return error.Message();
    }
    return {};
}

QByteArray FileHash(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

TEST(SqliteOpen, BadPathsGiveClearErrorsAndCreateOrChangeNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString corrupt = dir.filePath(QStringLiteral("corrupt.db"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    // A real database whose first page is overwritten after the header.
    sqlitetest::MakeDatabase(corrupt, "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    {
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The first 100 bytes are the SQLite file header, so the file still looks like a database
        // but its first page is damaged.
        file.seek(100);
        file.write(QByteArray(3000, '\x7f'));
    }
    // Taken before any open, to show afterwards that the failed opens wrote nothing.
    const QByteArray textHash = FileHash(text), corruptHash = FileHash(corrupt);

    struct Case {
        QString Path, Expected;
    } cases[] = {
        {missing, QStringLiteral("does not exist")},
        {dir.path(), QStringLiteral("is a folder")},
        {text, QStringLiteral("not an SQLite database")},
        {corrupt, QStringLiteral("malformed")},
        {QString(), QStringLiteral("names no database file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const QString message = OpenError(c.Path);
        EXPECT_TRUE(message.contains(c.Expected)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.Path)) << message.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(FileHash(text), textHash);
    EXPECT_EQ(FileHash(corrupt), corruptHash);
    // Only notes.txt and corrupt.db remain, so the failed opens created no database, journal or
    // other file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(SqliteOpen, DatabaseLockedByAnotherConnectionWaitsThenReportsTheLock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.db"));
    sqlitetest::MakeDatabase(path, "CREATE TABLE t(a);");
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &holder), SQLITE_OK);
    // This raw connection holds an exclusive lock, so the provider's open has to wait out its Busy
    // Timeout and then report the lock.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const QString message = OpenError(path, QStringLiteral(";Busy Timeout=200"));
    EXPECT_TRUE(message.contains(QStringLiteral("locked"))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Once the lock is released the same open succeeds, while a non-numeric Busy Timeout is
    // rejected with a message that names the setting.
    EXPECT_EQ(OpenError(path, QStringLiteral(";Busy Timeout=200")), QString());
    EXPECT_TRUE(OpenError(path, QStringLiteral(";Busy Timeout=soon"))
                    .contains(QStringLiteral("Busy Timeout")));
}

// Each test gets its own batch.db in a temporary folder, with two rows in t and an open session.
// Dir is declared before Session, so it is destroyed after the session has let go of the file.
class SqliteBatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Path = Dir.filePath(QStringLiteral("batch.db"));
        sqlitetest::MakeDatabase(Path, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                                       "INSERT INTO t VALUES (1, 'one'), (2, 'two');");
        Session = sqlitetest::OpenBackend(Path);
    }

    // Each result of the batch: "closed", or its column names and rows.
    QStringList Results(const QString &ABatch)
    {
        QStringList results;
        // Follows NextRecordset until it returns null. A result that is not open, such as one from
        // an UPDATE, is recorded as "closed" instead of its columns.
        for (auto rs = Session->Execute(ABatch); rs; rs = rs->NextRecordset()) {
            if (!rs->IsOpen()) {
                results << QStringLiteral("closed");
                continue;
            }
            QStringList names;
            for (const TField &field : rs->Fields())
                names << field.Name;
            // The format is "names:rows", with rows separated by ';' and a row's values by '|';
            // the fixture's table gives "name:one;two".
            results << names.join(u',') + u':' + sqlitetest::Rows(*rs).join(u';');
        }
        return results;
    }

    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<TBackendSession> Session;
};

TEST_F(SqliteBatch, EveryStatementGivesOneResultInOrder)
{
    // An empty batch, or one made only of a comment, still gives one closed result, while empty
    // statements inside a real batch give none.
    struct Case {
        const char *Batch;
        QStringList Expected;
    } cases[] = {
        {"SELECT name FROM t ORDER BY id", {"name:one;two"}},
        {"UPDATE t SET name = 'uno' WHERE id = 1; SELECT name FROM t WHERE id = 1",
         {"closed", "name:uno"}},
        // A statement can use what the one before it created.
        {"CREATE TEMP TABLE x(a); INSERT INTO x VALUES (5); SELECT a FROM x;",
         {"closed", "closed", "a:5"}},
        // Columns but no rows: still an open result.
        {"SELECT id FROM t WHERE 0; SELECT 1 AS one", {"id:", "one:1"}},
        // Blanks, empty statements and comments are skipped.
        {" ;; -- note\n /* block */ SELECT 2 AS two ; ;\n-- trailing", {"two:2"}},
        {"SELECT 'a;b' AS s, 'it''s' AS q", {"s,q:a;b|it's"}},
        {"INSERT INTO t(name) VALUES ('three') RETURNING id", {"id:3"}},
        {"", {"closed"}},
        {"  -- only a comment", {"closed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Batch);
        EXPECT_EQ(Results(QString::fromUtf8(c.Batch)), c.Expected);
    }
}

TEST_F(SqliteBatch, AnErrorEndsTheBatchAndKeepsWhatRanBefore)
{
    auto rs = Session->Execute(QStringLiteral("INSERT INTO t VALUES (10, 'ten');"
                                              "SELECT count(*) FROM t;"
                                              "SELEC oops;"
                                              "INSERT INTO t VALUES (11, 'eleven');"));
    // The INSERT is the first result, and the SELECT that follows counts 3 rows: the fixture's two
    // plus id 10.
    ASSERT_FALSE(rs->IsOpen());
    rs = rs->NextRecordset();
    ASSERT_TRUE(rs && rs->IsOpen());
    EXPECT_EQ(rs->Value(0).AsInt64(), 3);
    // Moving past the SELECT is what runs the bad statement, so its error comes from
    // NextRecordset, and the insert of 11 never runs.
    try {
        rs->NextRecordset();
        FAIL() << "the third statement must fail";
    } catch (const TError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("SELEC"))) << error.what();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("syntax error"))) << error.what();
    }
    EXPECT_EQ(rs->NextRecordset(), nullptr); // the batch is over

    // Row 10 is kept and row 11 was never inserted.
    EXPECT_EQ(Results(QStringLiteral("SELECT id FROM t WHERE id >= 10")),
              QStringList{QStringLiteral("id:10")});
    // An error in the first statement comes from Execute itself.
    EXPECT_THROW(Session->Execute(QStringLiteral("SELECT * FROM nowhere; SELECT 1")), TError);
    // A constraint failure in the middle of a fetch ends the fetch with its message.
    EXPECT_THROW(Results(QStringLiteral("INSERT INTO t VALUES (1, 'again')")), TError);
}

TEST_F(SqliteBatch, HugeValuesAreFetchedWhole)
{
    // 100 MiB each: zeroblob makes that many zero bytes, and SQLite's printf with '%.*c' repeats
    // 'a' that many times.
    constexpr int size = 100 * 1024 * 1024;
    auto rs = Session->Execute(
        QStringLiteral("SELECT zeroblob(%1) AS b, printf('%.*c', %1, 'a') AS t").arg(size));
    const TValue blob = rs->Value(0), text = rs->Value(1);
    ASSERT_EQ(blob.Kind(), TValue::vkBinary);
    EXPECT_EQ(blob.Bytes().size(), size_t(size));
    ASSERT_EQ(text.Kind(), TValue::vkText);
    ASSERT_EQ(text.Bytes().size(), size_t(size));
    EXPECT_EQ(text.Bytes().back(), 'a');
}

TEST_F(SqliteBatch, CancelStopsAFetchAndTheSessionStaysUsable)
{
    auto rs = Session->Execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                       " SELECT i FROM n"));
    int read = 0;
    // The recursive query has no end. Cancel is called after the thousandth row, so the following
    // MoveNext throws and read stays at 1000.
    try {
        for (; !rs->Eof(); rs->MoveNext())
            if (++read == 1000)
                Session->Cancel();
        FAIL() << "an endless fetch ended";
    } catch (const TError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("interrupted"))) << error.what();
    }
    EXPECT_EQ(read, 1000); // the caller keeps the rows it read
    Session->ClearCancel(); // the cancel is kept until the next batch starts
    EXPECT_EQ(Results(QStringLiteral("SELECT count(*) AS c FROM t")),
              QStringList{QStringLiteral("c:2")});
}

TEST_F(SqliteBatch, CommandTimeoutStopsAStatementThatWorksTooLong)
{
    // The endless count produces no first row, so Execute itself throws once the 1-second Command
    // Timeout passes.
    auto session = sqlitetest::OpenBackend(Path, QStringLiteral(";Command Timeout=1"));
    const QString message = [&] {
        try {
            session->Execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                               " SELECT count(*) FROM n"));
        } catch (const TError &error) {
            return error.Message();
        }
        return QString();
    }();
    EXPECT_TRUE(message.contains(QStringLiteral("command timeout of 1 seconds")))
        << message.toStdString();
    // The limit is on the work before the first row; reading the rows is not timed.
    auto rs = session->Execute(QStringLiteral("SELECT count(*) FROM t"));
    EXPECT_EQ(rs->Value(0).AsInt64(), 2);
}

TEST(SqliteMemory, SessionsOfOneConnectionShareOneInMemoryDatabase)
{
    TConnection first, second;
    first.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=:memory:"));
    // The second connection gets the same string yet, as the test below shows, a database of its
    // own.
    second.SetConnectionString(first.ConnectionString());
    first.Open();
    second.Open();
    // writer and reader are both sessions of first, and other is a session of second.
    auto writer = first.NewSession(), reader = first.NewSession(), other = second.NewSession();
    // A statement runs when the batch reaches it.
    for (auto rs = writer->Execute(QStringLiteral("CREATE TABLE shared(a); INSERT INTO shared "
                                                  "VALUES (7)"));
         rs; rs = rs->NextRecordset()) {
    }
    auto rs = reader->Execute(QStringLiteral("SELECT a FROM shared"));
    // reader sees the table that writer created, because both sessions share first's in-memory
    // database.
    EXPECT_EQ(sqlitetest::Rows(*rs), QStringList{QStringLiteral("7")});
    auto tables =
        first.OpenSchema(adSchemaTables, {QVariant(), QVariant(), QStringLiteral("shared")});
    EXPECT_FALSE(tables->Eof());
    // Another connection has a database of its own.
    EXPECT_THROW(other->Execute(QStringLiteral("SELECT a FROM shared")), TError);
    // Opened again, the connection starts from an empty database.
    first.Close();
    first.Open();
    EXPECT_THROW(reader->Execute(QStringLiteral("SELECT a FROM shared")), TError);
}
