// Saves 500 new connections into an empty store file, loads them back the way the main
// window does at start-up (LoadServerList, then a stable sort by Order), and saves the
// unchanged list again. Runs in a temporary folder: the user's own store is not touched.

#include "connections/server.h"
#include "connections/server_store.h"
#include "platform/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The password key lives under XDG_DATA_HOME: keep it in the temporary folder too.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    const QString file = dir.filePath(QStringLiteral("config/kestrova/registry.reg"));

    std::vector<std::unique_ptr<TServer>> servers;
    QList<TServer *> list;
    for (int i = 0; i < count; ++i) {
        servers.push_back(std::make_unique<TServer>());
        TServer *server = servers.back().get();
        server->SetName(QStringLiteral("Connection %1").arg(i));
        server->ConnectionString =
            QStringLiteral("Provider=PostgreSQL;Data Source=db%1.example.org;Initial Catalog=app")
                .arg(i);
        server->Login = QStringLiteral("user%1").arg(i);
        server->Password = QStringLiteral("secret%1").arg(i);
        list << server;
    }

    QElapsedTimer timer;
    timer.start();
    {
        platform::TStore store(file);
        SaveServerList(store, list);
    }
    const qint64 saveMs = timer.restart();

    std::vector<std::unique_ptr<TServer>> loaded;
    {
        platform::TStore store(file);
        LoadServerList(store, {}, {},
                       [&](const QString &AName, const QString &AString, const QString &ALogin,
                           const QString &APassword) {
                           loaded.push_back(std::make_unique<TServer>());
                           TServer *server = loaded.back().get();
                           server->SetName(AName);
                           server->ConnectionString = AString;
                           server->Login = ALogin;
                           server->Password = APassword;
                           return server;
                       });
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const auto &A, const auto &B) { return A->Order < B->Order; });
    }
    const qint64 loadMs = timer.restart();
    if (int(loaded.size()) != count || loaded.back()->Password != servers.back()->Password) {
        std::fprintf(stderr, "store: loaded %zu of %d connections\n", loaded.size(), count);
        return 1;
    }

    QList<TServer *> again;
    for (const auto &server : loaded)
        again << server.get();
    timer.restart();
    {
        platform::TStore store(file);
        SaveServerList(store, again);
    }
    const qint64 resaveMs = timer.elapsed();

    std::printf("store connections=%d load_ms=%lld save_ms=%lld resave_ms=%lld\n", count, loadMs,
                saveMs, resaveMs);
    return 0;
}
