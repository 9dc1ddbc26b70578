// The demo a first start gets, on a real SQLite file and a real store file.
#include "connections/demo_database.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/recordset.h"
#include "platform/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

int64_t Count(db::TSession &ASession, const char *ASql)
{
    auto recordset = ASession.Execute(QString::fromUtf8(ASql));
    EXPECT_TRUE(recordset && recordset->IsOpen() && !recordset->Eof()) << ASql;
    return recordset->Value(0).AsInt64();
}

// QTemporaryDir deletes its directory and everything in it when the test ends, so each run starts
// without demo.db.
TEST(DemoDatabase, HasRelatedTablesAViewAnIndexAndThousandsOfRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("demo.db"));
    CreateDemoDatabase(file);
    db::TConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    connection.Open();
    auto session = connection.NewSession();
    EXPECT_EQ(Count(*session, "SELECT count(*) FROM customers"), 500);
    EXPECT_GE(Count(*session, "SELECT count(*) FROM order_items"), 5000);
    // This counts orders whose customer_id matches no customer, so zero means every order refers
    // to an existing customer.
    EXPECT_EQ(Count(*session,
                    "SELECT count(*) FROM orders o LEFT JOIN customers c ON c.id = o.customer_id "
                    "WHERE c.id IS NULL"),
              0);
    EXPECT_EQ(Count(*session, "SELECT count(*) FROM order_totals"), 3000);
    // In LIKE an underscore matches any single character, so 'ix_%' matches any name of three or
    // more characters that begins with "ix".
    EXPECT_EQ(Count(*session,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_%'"),
              2);
    // The connection is closed first, so the second CreateDemoDatabase meets a file that no open
    // connection holds.
    connection.Close();
    EXPECT_THROW(CreateDemoDatabase(file), db::TError); // never over an existing file
    EXPECT_TRUE(QFile::exists(file));
}

// SetUpDemo returns true when it creates the demo database and records it in the store, and false
// when it leaves the store alone.
TEST(DemoDatabase, SetUpOnlyOnAFreshStore)
{
    QTemporaryDir dir;
    const QString storeFile = dir.filePath(QStringLiteral("registry.reg"));
    const QString database = dir.filePath(QStringLiteral("data/demo.db"));
    {
        platform::TStore store(storeFile);
        EXPECT_TRUE(SetUpDemo(store, database));
    }
    EXPECT_TRUE(QFile::exists(database));
    QFile stored(storeFile);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray text = stored.readAll();
    EXPECT_TRUE(text.contains("\"Name\"=\"Demo\""));
    stored.close();
    // An existing store, even one without connections, is left as it is.
    platform::TStore again(storeFile);
    // The same store file, now holding the Demo entry, makes SetUpDemo return false, and the
    // file's bytes must equal the ones read above.
    EXPECT_FALSE(SetUpDemo(again, database));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), text);
}

} // namespace
