// The catalogue load of a large PostgreSQL database (10,000 tables in 20 schemas, 20,000
// indexes, 2,000 functions), from the start of the loader to its event, against a bare
// libpq loop that runs the very statements the access layer sent, in the same run. Also
// times opening the tables group of the browser over that catalogue.
//
// Needs the development server: source /tmp/kestrova-devpg.env. The database
// kestrova_catalogue_bench is generated on the first run and kept for later ones.

#include "browser/schema_model.h"
#include "browser/schema_tree.h"
#include "connections/server.h"
#include "metadata/metadata.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace
{

struct TStatement {
    std::string Sql;
    int Params = 0;
};

// Set while the access layer's statements are being recorded.
std::vector<TStatement> *Recorded = nullptr;

const char *const DatabaseName = "kestrova_catalogue_bench";
constexpr int Schemas = 20, TablesPerSchema = 500, FunctionsPerSchema = 100;

[[noreturn]] void Fail(const std::string &AWhat)
{
    std::fprintf(stderr, "catalogue bench: %s\n", AWhat.c_str());
    std::exit(1);
}

std::string Env(const char *AName)
{
    const char *value = std::getenv(AName);
    if (!value || !*value)
        Fail(std::string(AName) + " is not set (source /tmp/kestrova-devpg.env)");
    return value;
}

PGconn *Connect(const std::string &ADatabase)
{
    const std::string info = "host='" + Env("KESTROVA_TEST_PGHOST") + "' port='" +
                             Env("KESTROVA_TEST_PGPORT") + "' user='" +
                             Env("KESTROVA_TEST_PGUSER") + "' password='" +
                             Env("KESTROVA_TEST_PGPASSWORD") + "' dbname='" + ADatabase + "'";
    PGconn *conn = PQconnectdb(info.c_str());
    if (PQstatus(conn) != CONNECTION_OK)
        Fail(PQerrorMessage(conn));
    return conn;
}

void Exec(PGconn *AConn, const std::string &ASql)
{
    PGresult *result = PQexec(AConn, ASql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(PQerrorMessage(AConn));
    PQclear(result);
}

bool Exists(PGconn *AConn, const std::string &ASql)
{
    PGresult *result = PQexec(AConn, ASql.c_str());
    const bool found = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
    PQclear(result);
    return found;
}

void Generate()
{
    PGconn *admin = Connect(Env("KESTROVA_TEST_PGDATABASE"));
    if (!Exists(admin,
                std::string("select 1 from pg_database where datname = '") + DatabaseName + "'"))
        Exec(admin, std::string("create database ") + DatabaseName);
    PQfinish(admin);

    PGconn *conn = Connect(DatabaseName);
    // The database's comment marks a finished generation; a table would join the catalogue.
    if (Exists(conn, "select 1 from pg_database where datname = current_database() and "
                     "shobj_description(oid, 'pg_database') = 'generated'")) {
        PQfinish(conn);
        return;
    }
    std::fprintf(stderr, "generating %s ...\n", DatabaseName);
    // One transaction per schema keeps the number of locks within the server's limits.
    for (int s = 1; s <= Schemas; ++s) {
        char sql[1024];
        std::snprintf(
            sql, sizeof sql,
            "drop schema if exists s%02d cascade; create schema s%02d; "
            "do $$ begin "
            "for i in 1..%d loop "
            "execute format('create table s%02d.t%%s (id int primary key, name text, v int)', i); "
            "execute format('create index on s%02d.t%%s (name, v)', i); end loop; "
            "for i in 1..%d loop "
            "execute format('create function s%02d.f%%s(a int, b text) returns int "
            "language sql as ''select 1''', i); end loop; end $$;",
            s, s, TablesPerSchema, s, s, FunctionsPerSchema, s);
        Exec(conn, sql);
    }
    Exec(conn, std::string("comment on database ") + DatabaseName + " is 'generated'");
    PQfinish(conn);
}

double LoadSeconds(TServer &AServer)
{
    QEventLoop loop;
    QObject::connect(&AServer, &TServer::CatalogueLoaded, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    AServer.LoadData();
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

double RawSeconds(PGconn *AConn, const std::vector<TStatement> &AStatements)
{
    QElapsedTimer timer;
    timer.start();
    size_t bytes = 0;
    for (const TStatement &statement : AStatements) {
        std::vector<const char *> nulls(size_t(statement.Params), nullptr);
        PGresult *result = PQexecParams(AConn, statement.Sql.c_str(), statement.Params, nullptr,
                                        nulls.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            Fail(PQerrorMessage(AConn));
        const int rows = PQntuples(result), columns = PQnfields(result);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (!PQgetisnull(result, r, c))
                    bytes += size_t(PQgetlength(result, r, c)) + (PQgetvalue(result, r, c)[0] != 0);
        PQclear(result);
    }
    if (bytes == 0)
        Fail("the raw loop read nothing");
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

// Every statement the access layer sends passes here; while recording, it is kept so that
// the raw loop runs exactly the same ones.
extern "C" PGresult *PQexecParams(PGconn *conn, const char *command, int nParams,
                                  const Oid *paramTypes, const char *const *paramValues,
                                  const int *paramLengths, const int *paramFormats,
                                  int resultFormat)
{
    using TReal = PGresult *(*)(PGconn *, const char *, int, const Oid *, const char *const *,
                                const int *, const int *, int);
    static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "PQexecParams"));
    if (Recorded)
        Recorded->push_back({command, nParams});
    return real(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                resultFormat);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Generate();

    TServer server;
    server.ConnectionString =
        QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3")
            .arg(QString::fromStdString(Env("KESTROVA_TEST_PGHOST")),
                 QString::fromStdString(Env("KESTROVA_TEST_PGPORT")),
                 QString::fromLatin1(DatabaseName));
    server.Open(QString::fromStdString(Env("KESTROVA_TEST_PGUSER")),
                QString::fromStdString(Env("KESTROVA_TEST_PGPASSWORD")));

    // A first load, untimed, records the statements and warms the server's caches.
    std::vector<TStatement> statements;
    Recorded = &statements;
    LoadSeconds(server);
    Recorded = nullptr;
    if (statements.size() < 7)
        Fail("the access layer sent fewer statements than the seven catalogue rowsets");
    const size_t tables = server.Metadata()->Tables.size();
    if (tables != size_t(Schemas * TablesPerSchema))
        Fail("the catalogue holds " + std::to_string(tables) + " tables");

    PGconn *raw = Connect(DatabaseName);
    double load = 1e9, rawBest = 1e9;
    for (int round = 0; round < 3; ++round) {
        load = std::min(load, LoadSeconds(server));
        rawBest = std::min(rawBest, RawSeconds(raw, statements));
    }
    PQfinish(raw);

    // Opening the tables group: its 10,000 children are made and laid out in the view.
    TSchemaModel model;
    model.Build(server.Metadata());
    TSchemaTree view;
    view.SetSchemaModel(&model);
    view.resize(900, 700);
    view.show();
    QModelIndex group;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.Node(model.index(row, 0))->Kind == snTablesGroup)
            group = model.index(row, 0);
    QElapsedTimer timer;
    timer.start();
    view.expand(group);
    view.doItemsLayout();
    QCoreApplication::processEvents();
    const double expandMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    view.sortByColumn(0, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    const double sortMs = timer.nsecsElapsed() / 1e6;
    std::printf("catalogue postgres expand children=%d expand_ms=%.1f sort_by_name_ms=%.1f\n",
                model.rowCount(group), expandMs, sortMs);
    std::printf("catalogue postgres tables=%zu load_s=%.3f raw_s=%.3f ratio=%.2f\n", tables, load,
                rawBest, load / rawBest);
    return 0;
}
