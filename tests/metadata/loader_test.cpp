// The loader thread on a real SQLite database, and its stop and event rules.

#include "../db/postgres_fixture.h"
#include "db/connection.h"
#include "fake_rowsets.h"
#include "metadata/loader.h"
#include "metadata/metadata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{

// Stands in for the connection: records the catalogue-loaded events it receives.
class TReceiver : public QObject
{
public:
    QList<quint64> Events;

    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != WMDataLoaded)
            return QObject::event(AEvent);
        Events.append(static_cast<TDataLoadedEvent *>(AEvent)->Serial);
        return true;
    }
};

struct TLoaderTest : testing::Test {
    QTemporaryDir Dir;
    db::TConnection Connection;
    TMetadata Metadata;
    TReceiver Receiver;

    TSchemaSource ConnectionSource()
    {
        return [this](db::TSchema ASchema) { return Connection.OpenSchema(ASchema); };
    }
    std::unique_ptr<TLoader> NewLoader(TSchemaSource ASource = {})
    {
        return std::make_unique<TLoader>(
            Metadata, ASource ? ASource : ConnectionSource(), [this] { Connection.Cancel(); },
            &Receiver);
    }

    void OpenSqlite(const char *ASql)
    {
        const QString path = Dir.filePath(QStringLiteral("catalogue.db"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, ASql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        Connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        Connection.Open();
    }

    // Runs one load to its end and delivers its event.
    void Load(TSchemaSource ASource = {})
    {
        const std::unique_ptr<TLoader> loader = NewLoader(std::move(ASource));
        loader->start();
        loader->wait();
        QCoreApplication::sendPostedEvents(&Receiver);
        ASSERT_EQ(Receiver.Events.size(), 1);
        EXPECT_EQ(Receiver.Events[0], loader->Serial());
    }

    TMetaRec *Table(const char *AName) const
    {
        for (const auto &rec : Metadata.TableDict)
            if (rec->Name == QLatin1String(AName))
                return rec.get();
        return nullptr;
    }
};

TEST_F(TLoaderTest, SqliteCatalogueLoadsWithIndexesAndRowCounts)
{
    OpenSqlite("create table Orders (id integer primary key, customer text, day text);"
               "create index IX_Day on Orders (day, customer);"
               "create unique index UX_Customer on Orders (customer);"
               "create table Empty (x);"
               "create view vOrders as select * from Orders;"
               "insert into Orders (customer, day) values ('a', 'mon'), ('b', 'tue');");
    Load();
    const TMetadata &md = Metadata;
    QStringList tables;
    for (const TMetaRec *rec : md.Tables)
        tables << rec->GetKey();
    EXPECT_EQ(tables, QStringList({"Empty", "Orders"}));
    ASSERT_EQ(md.Views.size(), 1);
    EXPECT_EQ(md.Views[0]->Name, "vOrders");
    ASSERT_TRUE(Table("Orders")->IndexList);
    QStringList indexes = *Table("Orders")->IndexList;
    indexes.sort();
    EXPECT_EQ(indexes, QStringList({"IX_Day (day, customer)", "UX_Customer (customer) UNIQUE"}));
    EXPECT_EQ(Table("Orders")->RecCount, 2);
    EXPECT_EQ(Table("Empty")->RecCount, 0);
    EXPECT_EQ(Table("vOrders")->RecCount, -1);
    EXPECT_FALSE(md.TypeList.isEmpty());
    EXPECT_FALSE(md.KeywordList.isEmpty());
    EXPECT_TRUE(md.SchemaList.contains("main"));
}

TEST_F(TLoaderTest, ReloadReplacesTheCatalogue)
{
    OpenSqlite("create table a (x);");
    Load();
    sqlite3 *db = nullptr;
    sqlite3_open(Dir.filePath(QStringLiteral("catalogue.db")).toUtf8().constData(), &db);
    sqlite3_exec(db, "drop table a; create table b (y);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Receiver.Events.clear();
    Load();
    ASSERT_EQ(Metadata.Tables.size(), 1);
    EXPECT_EQ(Metadata.Tables[0]->Name, "b");
}

TEST_F(TLoaderTest, LoadOfAConnectionThatDidNotOpenIsEmptyAndStillEnds)
{
    Connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                   Dir.filePath(QStringLiteral("missing/x.db")));
    Load();
    EXPECT_TRUE(Metadata.TableDict.empty());
    EXPECT_TRUE(Metadata.TypeList.isEmpty());
}

TEST_F(TLoaderTest, StopDuringProceduresStillPostsTheEvent)
{
    TLoader *running = nullptr;
    TSource source;
    source.Rowsets[db::adSchemaTables] = [] {
        return Tables({{T("s"), T("t"), T("TABLE"), N(), N()}});
    };
    source.Rowsets[db::adSchemaProcedures] = [&] {
        running->Stop();
        return Procedures({{T("s"), T("p"), N(), N()}});
    };
    const std::unique_ptr<TLoader> loader = NewLoader(source.Get());
    running = loader.get();
    loader->start();
    loader->wait();
    QCoreApplication::sendPostedEvents(&Receiver);
    EXPECT_EQ(Receiver.Events.size(), 1);
    EXPECT_EQ(Metadata.TableDict.size(), 1u);
    EXPECT_TRUE(Metadata.Tables.isEmpty());
    EXPECT_EQ(source.Opened,
              std::vector<db::TSchema>({db::adSchemaTables, db::adSchemaProcedures}));
}

TEST_F(TLoaderTest, DestroyingARunningLoaderStopsAndWaitsForIt)
{
    std::atomic<bool> inside{false};
    TSource source;
    source.Rowsets[db::adSchemaTables] = [&] {
        inside = true;
        // A slow provider call: the stop takes effect only when it returns.
        QThread::msleep(200);
        return Tables(
            {{T("s"), T("t"), T("TABLE"), N(), N()}, {T("s"), T("u"), T("TABLE"), N(), N()}});
    };
    {
        const std::unique_ptr<TLoader> loader = NewLoader(source.Get());
        loader->start();
        while (!inside)
            QThread::msleep(1);
    }
    // The thread ended inside the destructor, stopped at the first row of its section.
    EXPECT_EQ(source.Opened, std::vector<db::TSchema>({db::adSchemaTables}));
    EXPECT_TRUE(Metadata.TableDict.empty());
    QCoreApplication::sendPostedEvents(&Receiver);
    EXPECT_EQ(Receiver.Events.size(), 1);
}

TEST_F(TLoaderTest, PostgresCatalogueWithSchemasOverloadsAndSystemObjects)
{
    PG_DATABASE(conn, "kestrova_metadata_loader");
    auto admin = pgtest::Open(conn);
    pgtest::Run(*admin, "drop schema if exists sales cascade; create schema sales;"
                        "create table sales.orders (id int, line int, note text, "
                        "  primary key (id, line));"
                        "create index ix_note on sales.orders (note);"
                        "insert into sales.orders select g, 1, 'n' from generate_series(1, 7) g;"
                        "analyze sales.orders;"
                        "create table public.orders (x int);"
                        "create view sales.v_orders as select id from sales.orders;"
                        "create function sales.f(a int) returns int language sql as 'select a';"
                        "create function sales.f(a text) returns int language sql as 'select 1';");
    Connection.SetConnectionString(conn);
    Connection.Open();
    Load();
    const TMetadata &md = Metadata;

    QStringList keys;
    for (const TMetaRec *rec : md.TablesAndViews)
        keys << rec->GetKey();
    EXPECT_EQ(keys, QStringList({"public.orders", "sales.orders", "sales.v_orders"}));
    const TMetaRec *orders = md.Tables[1];
    ASSERT_TRUE(orders->IndexList);
    EXPECT_EQ(*orders->IndexList, QStringList({"ix_note (note)", "orders_pkey (id, line) UNIQUE"}));
    EXPECT_EQ(orders->RecCount, 7);
    EXPECT_EQ(md.Tables[0]->RecCount, -1); // never analysed

    // Overloads are numbered by the server; ";1" is taken for a group number and dropped.
    QStringList procs;
    for (const TMetaRec *rec : md.Procs)
        if (rec->Schema == "sales")
            procs << rec->Name + "|" + rec->OriginalName;
    EXPECT_EQ(procs, QStringList({"f|f;1", "f;2|f;2"}));

    EXPECT_FALSE(md.SysTables.isEmpty());
    EXPECT_FALSE(md.SysViews.isEmpty());
    EXPECT_TRUE(md.SchemaList.contains("sales"));
    EXPECT_TRUE(md.KeywordList.contains("SELECT"));
    EXPECT_FALSE(md.TypeList.isEmpty());
}

TEST_F(TLoaderTest, StoppingALoaderBlockedOnTheServerCancelsItsRead)
{
    PG_DATABASE(conn, "kestrova_metadata_loader_stop");
    Connection.SetConnectionString(conn);
    Connection.Open();
    // Another session holds the catalogue table: every catalogue read of this database
    // waits for it, as on a server that is busy or far away.
    auto locker = pgtest::Open(conn);
    pgtest::Run(*locker, "begin; lock table pg_class in access exclusive mode;");
    auto loader = NewLoader();
    loader->start();
    QThread::msleep(300); // well inside its first rowset by now
    ASSERT_TRUE(loader->isRunning());
    QElapsedTimer timer;
    timer.start();
    loader.reset(); // stops it and waits
    // Without a cancel this waits as long as the lock is held: until the test ends.
    EXPECT_LT(timer.elapsed(), 5000);
    pgtest::Run(*locker, "rollback");
    QCoreApplication::sendPostedEvents(&Receiver);
    EXPECT_EQ(Receiver.Events.size(), 1);
}

} // namespace
