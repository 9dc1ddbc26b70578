// Reading and writing the saved connections and settings in a real store file.
#include "connections/server.h"
#include "connections/server_store.h"
#include "platform/guid.h"
#include "platform/password.h"
#include "platform/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

// Entries have the form identifier=label; the damaged-store test expects an unknown stored
// highlighter to come back as SQL_STANDART, the first entry in Highlighters.
const QStringList Colors = {QStringLiteral("COLOR_DEFAULT=Default"),
                            QStringLiteral("COLOR_BLUE=Blue"),
                            QStringLiteral("Color_Visual_Studio=Visual Studio")};
const QStringList Highlighters = {QStringLiteral("SQL_STANDART=SQL - Standard"),
                                  QStringLiteral("SQL_SQLITE=SQL - SQLite")};
// Each saved connection is a subkey under this prefix, named by a braced GUID such as the ones the
// damaged-store test writes.
const QString Conn = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\");

// Every test gets its own QTemporaryDir, so the store file always starts missing and no state
// passes between tests.
class ServerStore : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString File() const { return Dir.filePath(QStringLiteral("registry.reg")); }

    // The file is replaced whole: the registry export header comes first, then the body exactly as
    // given, which is why bodies use CRLF line ends.
    void WriteFile(const QString &ABody)
    {
        QFile file(File());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Windows Registry Editor Version 5.00\r\n\r\n");
        file.write(ABody.toUtf8());
    }
    // A missing or unreadable file reads as an empty string rather than failing the test.
    QString ReadFile() const
    {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Loads like the main window: in store order, then a stable sort by Order.
    std::vector<std::unique_ptr<TServer>> Load(TLoadReport *AReport = nullptr)
    {
        platform::TStore store(File());
        return Load(store, AReport);
    }
    // LoadServerList calls the factory once for each connection it loads and fills the remaining
    // fields, such as Order and ServerID, through the returned pointer, since the lambda sets only
    // these four.
    std::vector<std::unique_ptr<TServer>> Load(platform::TStore &AStore,
                                               TLoadReport *AReport = nullptr)
    {
        std::vector<std::unique_ptr<TServer>> servers;
        const TLoadReport report =
            LoadServerList(AStore, Colors, Highlighters,
                           [&](const QString &AName, const QString &AString, const QString &ALogin,
                               const QString &APassword) {
                               // The unique_ptr keeps each server at a fixed heap address, so the
                               // pointer handed back stays valid while the vector grows.
                               servers.push_back(std::make_unique<TServer>());
                               TServer *server = servers.back().get();
                               server->SetName(AName);
                               server->ConnectionString = AString;
                               server->Login = ALogin;
                               server->Password = APassword;
                               return server;
                           });
        if (AReport)
            *AReport = report;
        // The sort must be stable: servers with equal Order keep the order in which the store
        // yielded them, and the damaged-store test depends on that.
        std::stable_sort(servers.begin(), servers.end(),
                         [](const auto &A, const auto &B) { return A->Order < B->Order; });
        return servers;
    }
    // AConnections new connections named c0, c1, ...
    static std::vector<std::unique_ptr<TServer>> Named(int AConnections)
    {
        std::vector<std::unique_ptr<TServer>> servers;
        for (int i = 0; i < AConnections; ++i) {
            servers.push_back(std::make_unique<TServer>());
            servers.back()->SetName(QStringLiteral("c%1").arg(i));
        }
        return servers;
    }
    // SaveServerList gets raw pointers in vector order, and that order, not the Order fields,
    // decides the saved numbering.
    void Save(const std::vector<std::unique_ptr<TServer>> &AServers)
    {
        QList<TServer *> list;
        for (const auto &server : AServers)
            list << server.get();
        platform::TStore store(File());
        SaveServerList(store, list);
    }
};

TEST_F(ServerStore, MissingStoreGivesNothing)
{
    EXPECT_TRUE(Load().empty());
}

TEST_F(ServerStore, SaveAndLoadRoundTripRenumbersAndProtectsThePassword)
{
    std::vector<std::unique_ptr<TServer>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<TServer>());
        servers.back()->SetName(QStringLiteral("c%1").arg(i));
        // The orders 10, 9 and 8 run opposite to the list, so loading back 0, 1 and 2 shows that
        // saving renumbered them.
        servers.back()->Order = 10 - i; // stale numbers: saving renumbers in list order
    }
    servers[1]->ConnectionString = QStringLiteral("Provider=SQLite;Data Source=x.db");
    servers[1]->Login = QStringLiteral("анна");
    // The password holds ";", double quotes and Cyrillic, so the round trip covers characters that
    // are special in connection strings and outside ASCII.
    servers[1]->Password = QStringLiteral("s3cret;\"пароль\"");
    servers[1]->TemplGroup = QStringLiteral("reports");
    // The fields are ColorScheme, HighlighterScheme, BackgroundColor and ActiveLineColor; -1 is
    // stored as the 32-bit pattern ffffffff, as the next checks show.
    servers[1]->EditorSettings = {QStringLiteral("COLOR_BLUE"), QStringLiteral("SQL_SQLITE"),
                                  0x123456, -1};
    Save(servers);
    // The plain password must not appear in the file, only its protected form.
    EXPECT_FALSE(ReadFile().contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(ReadFile().contains(QStringLiteral("\"ActiveLineColor\"=dword:ffffffff")));

    const auto loaded = Load();
    ASSERT_EQ(loaded.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i]->Name(), servers[i]->Name());
        EXPECT_EQ(loaded[i]->Order, i);
        EXPECT_EQ(loaded[i]->ServerID, servers[i]->ServerID);
    }
    const TServer &s = *loaded[1];
    EXPECT_EQ(s.ConnectionString, servers[1]->ConnectionString);
    EXPECT_EQ(s.Login, QStringLiteral("анна"));
    EXPECT_EQ(s.Password, servers[1]->Password);
    EXPECT_EQ(s.TemplGroup, QStringLiteral("reports"));
    EXPECT_EQ(s.EditorSettings.ColorScheme, QStringLiteral("COLOR_BLUE"));
    EXPECT_EQ(s.EditorSettings.HighlighterScheme, QStringLiteral("SQL_SQLITE"));
    EXPECT_EQ(s.EditorSettings.BackgroundColor, 0x123456);
    EXPECT_EQ(s.EditorSettings.ActiveLineColor, -1);
    // A server with no editor settings given loads the default colour scheme.
    EXPECT_EQ(loaded[0]->EditorSettings.ColorScheme, QStringLiteral("COLOR_DEFAULT"));
    EXPECT_TRUE(loaded[0]->Password.isEmpty());
}

// Every kind of damage in one store: what can be read loads, the rest keeps defaults,
// reading is silent, and the next save loses nothing.
TEST_F(ServerStore, DamagedStoreLoadsWhatCanBeReadAndTheNextSaveLosesNothing)
{
    const QString a = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    const QString b = QStringLiteral("{1F8FAD5B-D9CB-469F-A165-70867728950E}");
    const QString c = QStringLiteral("{2F8FAD5B-D9CB-469F-A165-70867728950E}");
    // This GUID is lowercase; the lower connection stored under it must still load with this
    // ServerID.
    const QString d = QStringLiteral("{3f8fad5b-d9cb-469f-a165-70867728950e}");
    const QString e = QStringLiteral("{4F8FAD5B-D9CB-469F-A165-70867728950E}");
    // The arguments fill %1 with the prefix and %2 to %6 with a to e, so full, bare, ghost, lower
    // and equal-order sit under GUID subkeys and legacy under a subkey named not-a-guid.
    WriteFile(
        QStringLiteral(
            "[%1%2]\r\n\"Name\"=\"full\"\r\n\"Order\"=dword:00000003\r\n"
            "\"ColorScheme\"=\"color_blue\"\r\n\"HighlighterScheme\"=\"SQL_NOPE\"\r\n"
            "\"BackgroundColor\"=dword:00ff0000\r\n\"Password\"=hex:4b,50,57,31,00,01,02\r\n\r\n"
            "[%1%3]\r\n\"Name\"=\"bare\"\r\n\r\n"
            "[%1not-a-guid]\r\n\"Name\"=\"legacy\"\r\n\"ConnectionString\"=\"Provider=SQLite\"\r\n"
            "\"TemplGroup\"=\"grp\"\r\n\"Order\"=dword:00000001\r\n\"Extra\"=\"kept?\"\r\n\r\n"
            "[%1%4]\r\n\"Name\"=dword:00000005\r\n\"Login\"=\"ghost\"\r\n\r\n"
            "[%1%5]\r\n\"Name\"=\"lower\"\r\n\"Order\"=\"two\"\r\n\"TemplGroup\"=\"after-bad-"
            "order\"\r\n"
            "\"Password\"=dword:00000001\r\n\r\n"
            "[%1%6]\r\n\"Name\"=\"equal-order\"\r\n\"Order\"=dword:00000001\r\n")
            .arg(Conn, a, b, c, d, e));
    // Orders as read: bare 0, lower 0 because "two" is a string, legacy 1, equal-order 1 and full
    // 3; the stable sort gives the order expected below.
    auto loaded = Load();
    QStringList names;
    for (const auto &server : loaded)
        names << server->Name();
    // "ghost" has a name of the wrong type and is not loaded; equal orders keep the
    // store's order.
    EXPECT_EQ(names, QStringList({QStringLiteral("bare"), QStringLiteral("lower"),
                                  QStringLiteral("legacy"), QStringLiteral("equal-order"),
                                  QStringLiteral("full")}));
    const TServer &full = *loaded[4];
    // A colour scheme in a different case is kept as stored, whereas the unknown highlighter
    // SQL_NOPE is replaced.
    EXPECT_EQ(full.EditorSettings.ColorScheme, QStringLiteral("color_blue")); // kept as stored
    EXPECT_EQ(full.EditorSettings.HighlighterScheme, QStringLiteral("SQL_STANDART"));
    EXPECT_EQ(full.EditorSettings.BackgroundColor, 0xff0000);
    // ActiveLineColor is absent from the full subkey, so it keeps -1.
    EXPECT_EQ(full.EditorSettings.ActiveLineColor, -1);
    EXPECT_TRUE(full.Password.isEmpty()); // garbled blob
    EXPECT_EQ(loaded[0]->Order, 0);
    EXPECT_EQ(loaded[1]->Order, 0);                                      // unreadable Order
    EXPECT_EQ(loaded[1]->TemplGroup, QStringLiteral("after-bad-order")); // the rest still read
    EXPECT_EQ(loaded[1]->ServerID, platform::StringToGuid(d));
    const TServer &legacy = *loaded[2];
    EXPECT_EQ(legacy.ConnectionString, QStringLiteral("Provider=SQLite"));
    EXPECT_EQ(legacy.TemplGroup, QStringLiteral("grp"));
    // The legacy connection's ID cannot come from its subkey name, so the ID it loaded with is
    // remembered to check where the save puts it.
    const QUuid legacyId = legacy.ServerID;

    Save(loaded);
    const QString text = ReadFile();
    // The save moves legacy from its non-GUID subkey to one named by its ServerID.
    EXPECT_FALSE(text.contains(QStringLiteral("not-a-guid")));
    EXPECT_TRUE(text.contains(platform::GuidToString(legacyId)));
    // The ghost subkey was never loaded, so the save neither rewrites nor deletes it.
    EXPECT_TRUE(text.contains(QStringLiteral("ghost"))); // unread connection left alone
    auto again = Load();
    // Only five connections load again; ghost still has a name of the wrong type.
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[2]->Name(), QStringLiteral("legacy"));
    EXPECT_EQ(again[2]->ServerID, legacyId);
    EXPECT_EQ(again[2]->TemplGroup, QStringLiteral("grp"));
    EXPECT_EQ(again[1]->TemplGroup, QStringLiteral("after-bad-order"));
}

TEST_F(ServerStore, DeletingRemovesTheSubkeyAndALegacySubkey)
{
    std::vector<std::unique_ptr<TServer>> servers;
    servers.push_back(std::make_unique<TServer>());
    servers.back()->SetName(QStringLiteral("gone"));
    // StoredKey names a subkey the connection was saved under before, and DeleteServerKey must
    // remove that one too.
    servers.back()->StoredKey = QStringLiteral("old-name");
    Save(servers);
    platform::TStore store(File());
    DeleteServerKey(store, servers.back().get());
    EXPECT_TRUE(Load().empty());
}

// Every value written is a transaction on the whole file, so a save must not rewrite
// what the store already holds.
TEST_F(ServerStore, FiveHundredConnectionsLoadAndResaveUnchanged)
{
    QString body;
    // After .arg(Conn) fills %1, the next arguments fill %2, %3 and %4 in turn; for i = 255 the
    // padded hex gives the GUID part 000000ff and dword:000000ff.
    for (int i = 0; i < 500; ++i)
        body +=
            QStringLiteral(
                "[%1{%2-D9CB-469F-A165-70867728950E}]\r\n\"Name\"=\"c%3\"\r\n"
                "\"Login\"=\"\"\r\n\"ConnectionString\"=\"Provider=SQLite\"\r\n"
                "\"TemplGroup\"=\"\"\r\n\"Order\"=dword:%4\r\n"
                "\"ColorScheme\"=\"COLOR_DEFAULT\"\r\n\"HighlighterScheme\"=\"SQL_STANDART\"\r\n"
                "\"BackgroundColor\"=dword:ffffffff\r\n\"ActiveLineColor\"=dword:ffffffff\r\n"
                "\"Password\"=hex:\r\n\r\n")
                .arg(Conn)
                .arg(i, 8, 16, QLatin1Char('0'))
                .arg(i)
                .arg(i, 8, 16, QLatin1Char('0'));
    WriteFile(body);
    const QByteArray before = ReadFile().toUtf8();
    auto loaded = Load();
    ASSERT_EQ(loaded.size(), 500u);
    // Orders rise with i, so c499 sorts last.
    EXPECT_EQ(loaded.back()->Name(), QStringLiteral("c499"));
    Save(loaded);
    // Every value is already in the form SaveServerList writes, so the file's bytes must be
    // identical after the save.
    EXPECT_EQ(ReadFile().toUtf8(), before); // their speed is measured by bench/store_bench
}

// A store kept between loads reuses what it read only while the file is unchanged.
TEST_F(ServerStore, AStoreKeptOpenSeesTheNextSave)
{
    std::vector<std::unique_ptr<TServer>> servers;
    for (const char *name : {"one", "two"}) {
        servers.push_back(std::make_unique<TServer>());
        servers.back()->SetName(QLatin1String(name));
    }
    Save(servers);
    // This store is read before the second save and reused afterwards, so it must notice the file
    // has changed.
    platform::TStore kept(File());
    ASSERT_EQ(Load(kept).size(), 2u);

    // The new name has the same length as "one", and the loaded list must still show it.
    servers[0]->SetName(QStringLiteral("six")); // the same length
    servers.push_back(std::make_unique<TServer>());
    servers.back()->SetName(QStringLiteral("three"));
    Save(servers);
    const auto loaded = Load(kept);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0]->Name(), QStringLiteral("six"));
    EXPECT_EQ(loaded[2]->Name(), QStringLiteral("three"));
}

TEST_F(ServerStore, SettingsDefaultsRoundTripAndDamagedValues)
{
    TSettings settings;
    int width = -1;
    {
        platform::TStore store(File());
        // With no file every setting keeps its default and the tree width comes back as 0.
        LoadSettingsFrom(store, settings, width);
    }
    EXPECT_EQ(settings.FontName, QStringLiteral("Courier New"));
    EXPECT_EQ(settings.FontSize, 10);
    EXPECT_EQ(settings.FontDataName, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(settings.FontDataSize, 8);
    EXPECT_TRUE(settings.FontDataBold);
    EXPECT_EQ(settings.FontDataColor, 0x800000);
    EXPECT_TRUE(settings.CodeFolding);
    EXPECT_EQ(width, 0);

    settings.FontName = QStringLiteral("DejaVu Sans Mono");
    settings.FontDataColor = 0x0000ff;
    settings.CodeFolding = false;
    {
        platform::TStore store(File());
        // 260 is the tree width saved beside the settings, read back into width below.
        SaveSettingsTo(store, settings, 260);
    }
    TSettings read;
    {
        platform::TStore store(File());
        LoadSettingsFrom(store, read, width);
    }
    EXPECT_EQ(read.FontName, settings.FontName);
    EXPECT_EQ(read.FontDataColor, 0x0000ff);
    EXPECT_FALSE(read.CodeFolding);
    EXPECT_EQ(width, 260);

    // A value of the wrong type keeps its default; the values after it still load.
    WriteFile(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Kestrova]\r\n\"FontSize\"=\"big\"\r\n"
                             "\"FontDataBold\"=dword:00000007\r\n\"CodeFolding\"=dword:00000000\r\n"
                             "\"TreeWidth\"=dword:00000000\r\n"));
    platform::TStore store(File());
    // read still holds the values from the last load; the checks cover only the four values this
    // file names.
    LoadSettingsFrom(store, read, width);
    EXPECT_EQ(read.FontSize, 10);
    EXPECT_TRUE(read.FontDataBold);
    EXPECT_FALSE(read.CodeFolding);
    EXPECT_EQ(width, 0);
}

// A store damaged in the middle: the connections before the damage load, start-up
// is told once what happened, and the original is kept byte for byte.
TEST_F(ServerStore, ADamagedStoreIsReportedOnceWithWhatWasLoaded)
{
    Save(Named(5));
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Cut inside the fourth connection's key line.
    const qsizetype fourth = whole.indexOf("[HKEY", whole.indexOf("\"c2\""));
    const QByteArray cut = whole.left(fourth + 40);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cut);
    file.close();

    TLoadReport report;
    // Only c0, c1 and c2 come before the cut, so three load.
    EXPECT_EQ(Load(&report).size(), 3u);
    EXPECT_TRUE(report.StoreDamage.contains(QStringLiteral("Загружено подключений: 3")))
        << report.StoreDamage.toStdString();
    // The damaged file is copied aside once under a name starting registry.reg.bad-, and the
    // report names that copy.
    const QStringList kept =
        QDir(Dir.path()).entryList({QStringLiteral("registry.reg.bad-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(report.StoreDamage.contains(kept[0]));
    QFile original(Dir.filePath(kept[0]));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The copy must equal the cut bytes exactly.
    EXPECT_EQ(original.readAll(), cut);
    EXPECT_TRUE(report.PasswordKey.isEmpty());

    // A second load of the same damaged file still yields three connections but reports no damage.
    EXPECT_EQ(Load(&report).size(), 3u);
    EXPECT_TRUE(report.StoreDamage.isEmpty()) << report.StoreDamage.toStdString();
}

TEST_F(ServerStore, CarriageReturnsAloneEndLines)
{
    Save(Named(5));
    QString text = ReadFile();
    // Each CRLF becomes CRCR, so lines end in lone carriage returns; all five connections must
    // still load with no damage reported.
    text.replace(u'\n', u'\r');
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    TLoadReport report;
    EXPECT_EQ(Load(&report).size(), 5u);
    EXPECT_TRUE(report.StoreDamage.isEmpty()) << report.StoreDamage.toStdString();
}

// A key file others can read is refused: its passwords are not available, which
// start-up explains once, but their blobs stay exactly as they are until the user
// gives a connection a new password, and come back once the file is mended.
TEST_F(ServerStore, ARefusedKeyFileLosesNoStoredPassword)
{
    // The key file path is built from XDG_DATA_HOME, so this test changes the key in the data
    // directory that variable names.
    const QString keyFile =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrova/password.key");
    const QByteArray key = QFile::encodeName(keyFile);
    std::vector<std::unique_ptr<TServer>> servers;
    // The third connection has an empty password, so it has no secret to lose.
    for (const char *password : {"first", "second", ""}) {
        servers.push_back(std::make_unique<TServer>());
        servers.back()->Password = QLatin1String(password);
    }
    Save(servers);
    const QString stored = ReadFile();

    // Mode 0644 lets group and others read the key file, which makes the load refuse it.
    ASSERT_EQ(chmod(key.constData(), 0644), 0);
    TLoadReport report;
    auto loaded = Load(&report);
    ASSERT_EQ(loaded.size(), 3u);
    // While the key is refused, passwords load empty, and the report names the key file and the
    // chmod 600 command.
    EXPECT_TRUE(loaded[0]->Password.isEmpty());
    EXPECT_TRUE(report.PasswordKey.contains(keyFile)) << report.PasswordKey.toStdString();
    EXPECT_TRUE(report.PasswordKey.contains(QStringLiteral("chmod 600")));
    Save(loaded); // the exit's save
    // A save during refusal leaves the stored blobs, and the whole file, byte for byte as before.
    EXPECT_EQ(ReadFile(), stored);
    // A password typed while the key is refused cannot be protected, so the save leaves the file
    // unchanged.
    loaded[1]->Password = QStringLiteral("typed while refused"); // cannot be protected now
    Save(loaded);
    EXPECT_EQ(ReadFile(), stored);

    // Mode 0600 leaves the key readable by its owner only, so it is accepted again and the kept
    // blobs decrypt.
    ASSERT_EQ(chmod(key.constData(), 0600), 0);
    loaded = Load(&report);
    EXPECT_TRUE(report.PasswordKey.isEmpty());
    EXPECT_EQ(loaded[0]->Password, QStringLiteral("first"));
    EXPECT_EQ(loaded[1]->Password, QStringLiteral("second"));
    // With the key usable, an emptied password is the user's choice and is saved.
    loaded[0]->Password.clear();
    // With the key usable, a cleared password is saved as empty.
    Save(loaded);
    EXPECT_TRUE(Load()[0]->Password.isEmpty());
}

// A blob of another key (the key file replaced) cannot be opened; it waits for the
// user's new password instead of being emptied by the next save.
TEST_F(ServerStore, ABlobOfAnotherKeyIsKeptUntilANewPasswordIsGiven)
{
    const QString keyFile =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrova/password.key");
    std::vector<std::unique_ptr<TServer>> servers;
    servers.push_back(std::make_unique<TServer>());
    servers.back()->Password = QStringLiteral("old");
    Save(servers);
    const QString stored = ReadFile();
    // Moving the key file away makes the stored blob unreadable, so the password loads empty.
    ASSERT_TRUE(QFile::rename(keyFile, keyFile + QStringLiteral(".elsewhere")));
    auto loaded = Load();
    EXPECT_TRUE(loaded[0]->Password.isEmpty());
    Save(loaded);
    // The save keeps the unreadable blob instead of writing an empty password.
    EXPECT_EQ(ReadFile(), stored);
    loaded[0]->Password = QStringLiteral("new");
    Save(loaded);
    // Once a new password is given it is saved and read back.
    EXPECT_EQ(Load()[0]->Password, QStringLiteral("new"));
}

} // namespace
