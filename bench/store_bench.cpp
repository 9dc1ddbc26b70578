// The store's speed, in a temporary folder (the user's own store is never touched):
//
// - start-up with many saved connections: save them into an empty store, load them
//   back the way the main window does (LoadServerList, then a stable sort by Order),
//   and save the unchanged list again; beside it the raw read of the same file
//   (bytes and UTF-8 decoding) that any reader pays;
// - hostile store files: each loaded in a child process of its own, so that its
//   time and its peak memory are its alone; the slowest is the result;
// - a writer killed while it holds the lock: how long the next writer waits.
//
// Usage: store_bench [connections]   (20000 when not given)

#include "connections/server.h"
#include "connections/server_store.h"
#include "platform/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

const QString Connections = QStringLiteral("Software\\Kestrova\\Connections");

double Seconds(const QElapsedTimer &ATimer)
{
    return double(ATimer.nsecsElapsed()) / 1e9;
}

// Writes a file piece by piece, so that a large one is never held in memory.
void Generate(const QString &AFileName, const std::function<void(QFile &)> &AWrite)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(AFileName));
    file.write("Windows Registry Editor Version 5.00\r\n\r\n");
    AWrite(file);
}

// Each hostile shape makes its file in AFolder and returns its path.
struct THostile {
    const char *Name;
    std::function<QString(const QString &)> Make;
};

const std::vector<THostile> &HostileShapes()
{
    static const std::vector<THostile> shapes = {
        {"deep_key_path",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/deep.reg");
             Generate(name, [](QFile &AFile) {
                 AFile.write("[HKEY_CURRENT_USER\\Software");
                 for (int i = 0; i < 300000; ++i)
                     AFile.write("\\k");
                 AFile.write("]\r\n\"Name\"=\"deep\"\r\n");
             });
             return name;
         }},
        {"hex_continuations",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/hex.reg");
             Generate(name, [](QFile &AFile) {
                 AFile.write(
                     "[HKEY_CURRENT_USER\\Software\\Kestrova]\r\n\"Password\"=hex:00,\\\r\n");
                 const QByteArray line =
                     "  01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,\\\r\n";
                 for (qint64 size = 0; size < 2800 * 1024; size += line.size())
                     AFile.write(line);
                 AFile.write("  ff\r\n");
             });
             return name;
         }},
        {"many_values",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/values.reg");
             Generate(name, [](QFile &AFile) {
                 AFile.write("[HKEY_CURRENT_USER\\Software\\Kestrova]\r\n");
                 for (int i = 0; i < 100000; ++i)
                     AFile.write("\"Value" + QByteArray::number(i) + "\"=\"x\"\r\n");
             });
             return name;
         }},
        {"string_64mb",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/string.reg");
             Generate(name, [](QFile &AFile) {
                 AFile.write("[HKEY_CURRENT_USER\\Software\\Kestrova]\r\n\"Big\"=\"");
                 const QByteArray chunk(1024 * 1024, 'a');
                 for (qint64 size = 0; size + chunk.size() < platform::TStore::MaxFileSize;
                      size += chunk.size())
                     AFile.write(chunk);
                 AFile.write("\"\r\n");
             });
             return name;
         }},
        {"tiny_keys_to_bound",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/keys.reg");
             Generate(name, [](QFile &AFile) {
                 QByteArray block;
                 qint64 size = 0;
                 for (int i = 0; size + block.size() < platform::TStore::MaxFileSize - 64; ++i) {
                     block += "[K" + QByteArray::number(i) + "]\n";
                     if (block.size() > 65536) {
                         size += AFile.write(block);
                         block.clear();
                     }
                 }
             });
             return name;
         }},
        {"larger_than_bound",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/large.reg");
             QFile file(name);
             if (!file.open(QIODevice::WriteOnly) ||
                 !file.resize(platform::TStore::MaxFileSize + 1))
                 qFatal("cannot make %s", qPrintable(name));
             return name;
         }},
        {"fifo",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/fifo.reg");
             mkfifo(QFile::encodeName(name).constData(), 0600);
             return name;
         }},
        {"link_to_urandom",
         [](const QString &AFolder) {
             const QString name = AFolder + QStringLiteral("/urandom.reg");
             QFile::link(QStringLiteral("/dev/urandom"), name);
             return name;
         }},
    };
    return shapes;
}

// The peak resident memory of this process since its start, in MB (VmHWM, which
// unlike getrusage does not count the parent's memory before the exec).
long PeakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

// Child: loads one hostile file, then writes one value over it (which keeps a
// damaged file aside), and prints the seconds of each, its peak memory, whether
// the file was damaged and whether the write was taken.
int LoadHostile(const QString &AFileName)
{
    QElapsedTimer timer;
    timer.start();
    platform::TStore store(AFileName);
    store.KeyExists(QStringLiteral("Software"));
    const double load = Seconds(timer);
    const bool damaged = !store.LoadProblem().isEmpty();
    timer.restart();
    // A store read up to its bound takes no more keys: the write is refused.
    bool written = true;
    try {
        store.OpenKey(QStringLiteral("Software\\Bench"), true);
        store.WriteInteger(QStringLiteral("Written"), 1);
    } catch (const platform::TStoreError &) {
        written = false;
    }
    const double write = Seconds(timer);
    std::printf("%.3f %.3f %ld %d %d\n", load, write, PeakMemoryMb(), damaged ? 1 : 0,
                written ? 1 : 0);
    return 0;
}

// Child: takes the writers' lock and holds it until killed.
int HoldLock(const QString &AFileName)
{
    platform::TStore store(AFileName);
    store.Transaction([&](platform::TStore &AStore) {
        AStore.OpenKey(QStringLiteral("Software\\Bench"), true);
        AStore.WriteInteger(QStringLiteral("Held"), 1);
        std::printf("held\n");
        std::fflush(stdout);
        QThread::sleep(3600);
    });
    return 0;
}

QProcess *StartChild(const QStringList &AArguments)
{
    auto *child = new QProcess;
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), AArguments);
    if (!child->waitForStarted())
        qFatal("cannot start the child");
    return child;
}

void BenchHostile(const QString &AFolder)
{
    double largest = 0;
    QString slowest;
    long largestRss = 0;
    for (const THostile &shape : HostileShapes()) {
        const QString file = shape.Make(AFolder);
        std::unique_ptr<QProcess> child(StartChild({QStringLiteral("--hostile"), file}));
        if (!child->waitForFinished(600000) || child->exitCode() != 0)
            qFatal("the %s child failed", shape.Name);
        double load = 0, write = 0;
        long rss = 0;
        int damaged = 0, written = 0;
        std::sscanf(child->readAllStandardOutput().constData(), "%lf %lf %ld %d %d", &load, &write,
                    &rss, &damaged, &written);
        std::printf("store hostile case=%s load_s=%.3f write_s=%.3f max_rss_mb=%ld damaged=%d "
                    "written=%d\n",
                    shape.Name, load, write, rss, damaged, written);
        if (load > largest) {
            largest = load;
            slowest = QLatin1String(shape.Name);
        }
        largestRss = std::max(largestRss, rss);
        QDir(AFolder).removeRecursively();
        QDir().mkpath(AFolder);
    }
    std::printf("store hostile largest_s=%.3f slowest=%s max_rss_mb=%ld\n", largest,
                qPrintable(slowest), largestRss);
}

void BenchKilledWriter(const QString &AFolder)
{
    const QString file = AFolder + QStringLiteral("/killed.reg");
    std::unique_ptr<QProcess> child(StartChild({QStringLiteral("--hold-lock"), file}));
    if (!child->waitForReadyRead(60000))
        qFatal("the lock holder did not start");
    child->kill();
    child->waitForFinished();
    QElapsedTimer timer;
    timer.start();
    platform::TStore store(file);
    store.OpenKey(QStringLiteral("Software\\Bench"), true);
    store.WriteInteger(QStringLiteral("After"), 1);
    std::printf("store killed_writer next_write_ms=%.1f\n", double(timer.nsecsElapsed()) / 1e6);
}

std::unique_ptr<TServer> MakeServer(const QString &AName, const QString &AString,
                                    const QString &ALogin, const QString &APassword)
{
    auto server = std::make_unique<TServer>();
    server->SetName(AName);
    server->ConnectionString = AString;
    server->Login = ALogin;
    server->Password = APassword;
    return server;
}

void BenchConnections(const QString &AFolder, int ACount)
{
    const QString file = AFolder + QStringLiteral("/registry.reg");
    std::vector<std::unique_ptr<TServer>> servers;
    QList<TServer *> list;
    for (int i = 0; i < ACount; ++i) {
        servers.push_back(MakeServer(
            QStringLiteral("Connection %1").arg(i),
            QStringLiteral("Provider=PostgreSQL;Data Source=db%1.example.org;Initial Catalog=app")
                .arg(i),
            QStringLiteral("user%1").arg(i), QStringLiteral("secret%1").arg(i)));
        list << servers.back().get();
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
                           loaded.push_back(MakeServer(AName, AString, ALogin, APassword));
                           return loaded.back().get();
                       });
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const auto &A, const auto &B) { return A->Order < B->Order; });
    }
    const qint64 loadMs = timer.restart();
    if (int(loaded.size()) != ACount || loaded.back()->Password != servers.back()->Password)
        qFatal("store: loaded %zu of %d connections", loaded.size(), ACount);

    QList<TServer *> again;
    for (const auto &server : loaded)
        again << server.get();
    timer.restart();
    {
        platform::TStore store(file);
        SaveServerList(store, again);
    }
    const qint64 resaveMs = timer.restart();

    QFile raw(file);
    if (!raw.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(raw.readAll());
    const qint64 rawMs = timer.elapsed();

    std::printf("store connections=%d load_ms=%lld save_ms=%lld resave_ms=%lld raw_read_ms=%lld "
                "file_kb=%lld\n",
                ACount, loadMs, saveMs, resaveMs, rawMs, raw.size() / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The password key lives under XDG_DATA_HOME: keep it in the temporary folder
    // too, and away from the desktop's keyring.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("no-bus"))));
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--hostile"))
        return LoadHostile(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--hold-lock"))
        return HoldLock(arguments[2]);

    const QString folder = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(folder);
    BenchConnections(folder, arguments.size() > 1 ? arguments[1].toInt() : 20000);
    BenchKilledWriter(folder);
    BenchHostile(folder);
    return 0;
}
