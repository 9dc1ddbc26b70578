// A saved connection's live state without any window: opening and closing, the
// catalogue's load, and the signals by which windows follow it, on real SQLite files.

#include "connections/server.h"
#include "db/error.h"
#include "metadata/loader.h"
#include "metadata/metadata.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{

// Processes events until ACondition holds or five seconds have passed.
bool WaitFor(const std::function<bool()> &ACondition)
{
    QDeadlineTimer deadline(5000);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

struct TServerTest : testing::Test {
    QTemporaryDir Dir;
    TServer Server;

    QString File() const { return Dir.filePath(QStringLiteral("shop.db")); }

    void SetUp() override
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(File().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "create table orders (id integer)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        Server.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + File();
    }

    // Another program's exclusive lock on the file: catalogue reads wait for it.
    sqlite3 *LockFile() const
    {
        sqlite3 *other = nullptr;
        sqlite3_open(File().toUtf8().constData(), &other);
        sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr);
        return other;
    }
    static void Unlock(sqlite3 *AOther)
    {
        sqlite3_exec(AOther, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(AOther);
    }
};

TEST_F(TServerTest, StateAndNameChangesAreSignalled)
{
    QSignalSpy state(&Server, &TServer::StateChanged);
    QSignalSpy name(&Server, &TServer::NameChanged);
    Server.SetName(QStringLiteral("shop"));
    Server.SetName(QStringLiteral("shop"));
    EXPECT_EQ(name.count(), 1);

    Server.Open();
    EXPECT_EQ(Server.State(), stConnected);
    Server.Open(); // already open: nothing happens
    Server.Close();
    EXPECT_EQ(Server.State(), stDisconnected);
    EXPECT_FALSE(Server.Connection->Connected());
    EXPECT_EQ(state.count(), 2);

    // A failed open raises and leaves the state as it was; the caller decides.
    Server.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") +
                              Dir.filePath(QStringLiteral("missing/x.db"));
    EXPECT_THROW(Server.Open(), db::TError);
    EXPECT_EQ(Server.State(), stDisconnected);
    Server.MarkFailed();
    EXPECT_EQ(Server.State(), stError);
    EXPECT_EQ(state.count(), 3);
}

TEST_F(TServerTest, UnusableConnectionStringsAreRefusedBeforeAnyLogin)
{
    for (const char *text : {"Data Source=x", "Provider=Nope;Data Source=x"}) {
        Server.ConnectionString = QLatin1String(text);
        EXPECT_THROW(Server.CheckConnectionString(), db::TError) << text;
    }
    Server.ConnectionString = QStringLiteral("Provider=sqlite;Data Source=x");
    EXPECT_NO_THROW(Server.CheckConnectionString());
}

TEST_F(TServerTest, ALoadAnnouncesItsStartAndEnd)
{
    Server.Open();
    QSignalSpy loading(&Server, &TServer::CatalogueLoading);
    QSignalSpy loaded(&Server, &TServer::CatalogueLoaded);
    Server.LoadData();
    EXPECT_TRUE(Server.InLoading());
    EXPECT_EQ(loading.count(), 1);
    ASSERT_TRUE(WaitFor([&] { return !Server.InLoading(); }));
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_EQ(Server.Metadata()->Tables.size(), 1);
    EXPECT_EQ(Server.Metadata()->Tables[0]->Name, QStringLiteral("orders"));
}

TEST_F(TServerTest, AnEarlierLoadsEventDoesNotEndALaterLoad)
{
    Server.Open();
    sqlite3 *other = LockFile();
    QSignalSpy loaded(&Server, &TServer::CatalogueLoaded);
    Server.LoadData();
    Server.LoadData(); // stops the first, whose event is now on its way
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Server.InLoading());
    EXPECT_EQ(loaded.count(), 0);
    Unlock(other);
    ASSERT_TRUE(WaitFor([&] { return !Server.InLoading(); }));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(Server.Metadata()->Tables.size(), 1);
}

TEST_F(TServerTest, AStaleOrForeignEventIsIgnoredAndADisconnectEndsTheLoad)
{
    Server.Open();
    sqlite3 *other = LockFile();
    Server.LoadData();
    QCoreApplication::postEvent(&Server, new TDataLoadedEvent(0)); // no load of this one
    QCoreApplication::processEvents();
    EXPECT_TRUE(Server.InLoading());
    // Closing stops the loader; the event of that stopped load ends the loading state.
    Server.Close();
    Unlock(other);
    EXPECT_TRUE(WaitFor([&] { return !Server.InLoading(); }));
}

} // namespace
