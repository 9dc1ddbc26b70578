#include "server_store.h"

#include "platform/guid.h"
#include "platform/password.h"
#include "platform/store.h"
#include "server.h"

namespace
{

const QString AppKey = QStringLiteral("\\Software\\Kestrova");
const QString ConnectionsKey = QStringLiteral("\\Software\\Kestrova\\Connections");

// A value of an unexpected type reads as its default: one damaged value must not
// cost the connection's other values, which the next save would overwrite.
template <class T, class F> T ReadOr(const platform::TStore &AStore, F &&ARead, T ADefault)
{
    try {
        return ARead(AStore);
    } catch (const platform::TStoreError &) {
        return ADefault;
    }
}

int32_t ReadIntegerOr(const platform::TStore &AStore, const QString &AName, int32_t ADefault)
{
    if (!AStore.ValueExists(AName))
        return ADefault;
    return ReadOr<int32_t>(
        AStore, [&](const platform::TStore &AS) { return AS.ReadInteger(AName); }, ADefault);
}

QString ReadStringOr(const platform::TStore &AStore, const QString &AName, const QString &ADefault)
{
    return ReadOr<QString>(
        AStore, [&](const platform::TStore &AS) { return AS.ReadString(AName); }, ADefault);
}

QString ReadPassword(const platform::TStore &AStore)
{
    if (AStore.GetDataType(QStringLiteral("Password")) != platform::sdBinary)
        return {};
    try {
        return platform::UnprotectPassword(AStore.ReadBinaryData(QStringLiteral("Password")));
    } catch (const platform::TStoreError &) {
        return {};
    }
}

// Protecting a password makes a new blob every time (a random nonce), so a stored
// blob that still opens to the same password is kept: an unchanged list then leaves
// the file untouched.
void PutPassword(platform::TStore &AStore, const QString &APassword)
{
    const QString name = QStringLiteral("Password");
    if (AStore.GetDataType(name) == platform::sdBinary &&
        platform::UnprotectPassword(AStore.ReadBinaryData(name)) == APassword)
        return;
    AStore.WriteBinaryData(name, platform::ProtectPassword(APassword));
}

void LoadOne(platform::TStore &AStore, const QString &ASubkey, const QStringList &AColorList,
             const QStringList &AHighlighterList, const TNewServerFunc &ANewServer)
{
    if (!AStore.OpenKey(ConnectionsKey + QLatin1Char('\\') + ASubkey, false))
        return;
    const QString password = ReadPassword(AStore);
    QString name, connectionString, login;
    try {
        name = AStore.ReadString(QStringLiteral("Name"));
        connectionString = AStore.ReadString(QStringLiteral("ConnectionString"));
        login = AStore.ReadString(QStringLiteral("Login"));
    } catch (const platform::TStoreError &) {
        // Not created at all: its subkey stays untouched in the store.
        AStore.CloseKey();
        return;
    }
    TServer *server = ANewServer(name, connectionString, login, password);
    try {
        server->ServerID = platform::StringToGuid(ASubkey);
    } catch (const platform::TGuidError &) {
        // Keeps the fresh identity; its values move to that identity's subkey at the
        // next save, which removes this one.
        server->StoredKey = ASubkey;
    }
    server->Order = ReadIntegerOr(AStore, QStringLiteral("Order"), 0);
    const QString color = ReadStringOr(AStore, QStringLiteral("ColorScheme"), {});
    server->EditorSettings.ColorScheme =
        FindListKey(AColorList, color).isEmpty() ? QStringLiteral("COLOR_DEFAULT") : color;
    const QString highlighter = ReadStringOr(AStore, QStringLiteral("HighlighterScheme"), {});
    server->EditorSettings.HighlighterScheme = FindListKey(AHighlighterList, highlighter).isEmpty()
                                                   ? QStringLiteral("SQL_STANDART")
                                                   : highlighter;
    server->EditorSettings.BackgroundColor =
        ReadIntegerOr(AStore, QStringLiteral("BackgroundColor"), -1);
    server->EditorSettings.ActiveLineColor =
        ReadIntegerOr(AStore, QStringLiteral("ActiveLineColor"), -1);
    server->TemplGroup = ReadStringOr(AStore, QStringLiteral("TemplGroup"), {});
    AStore.CloseKey();
}

// False when the connection's key cannot be opened, so it was skipped.
bool SaveOne(platform::TStore &AStore, const TServer &AServer)
{
    const QString key =
        ConnectionsKey + QLatin1Char('\\') + platform::GuidToString(AServer.ServerID);
    try {
        if (!AStore.OpenKey(key, true))
            return false;
    } catch (const platform::TStoreError &) {
        return false;
    }
    AStore.WriteString(QStringLiteral("Name"), AServer.Name());
    AStore.WriteString(QStringLiteral("Login"), AServer.Login);
    AStore.WriteString(QStringLiteral("ConnectionString"), AServer.ConnectionString);
    AStore.WriteString(QStringLiteral("TemplGroup"), AServer.TemplGroup);
    AStore.WriteInteger(QStringLiteral("Order"), AServer.Order);
    AStore.WriteString(QStringLiteral("ColorScheme"), AServer.EditorSettings.ColorScheme);
    AStore.WriteString(QStringLiteral("HighlighterScheme"),
                       AServer.EditorSettings.HighlighterScheme);
    AStore.WriteInteger(QStringLiteral("BackgroundColor"), AServer.EditorSettings.BackgroundColor);
    AStore.WriteInteger(QStringLiteral("ActiveLineColor"), AServer.EditorSettings.ActiveLineColor);
    PutPassword(AStore, AServer.Password);
    AStore.CloseKey();
    if (!AServer.StoredKey.isEmpty())
        AStore.DeleteKey(ConnectionsKey + QLatin1Char('\\') + AServer.StoredKey);
    return true;
}

} // namespace

QString FindListKey(const QStringList &AList, const QString &AKey)
{
    if (AKey.isEmpty())
        return {};
    for (const QString &line : AList) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        if (key.compare(AKey, Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

void LoadServerList(platform::TStore &AStore, const QStringList &AColorList,
                    const QStringList &AHighlighterList, const TNewServerFunc &ANewServer)
{
    if (!AStore.OpenKey(ConnectionsKey, false))
        return;
    const QStringList names = AStore.GetKeyNames();
    AStore.CloseKey();
    for (const QString &name : names) {
        try {
            LoadOne(AStore, name, AColorList, AHighlighterList, ANewServer);
        } catch (const platform::TStoreError &) {
            AStore.CloseKey(); // reading is silent: this connection is skipped
        }
    }
}

void SaveServerList(platform::TStore &AStore, const QList<TServer *> &AServers)
{
    for (int i = 0; i < AServers.size(); ++i)
        AServers[i]->Order = i;
    // One transaction for the whole list: one write of the file, and a failure leaves
    // the list as it was saved before.
    QList<TServer *> saved;
    AStore.Transaction([&](platform::TStore &AS) {
        saved.clear();
        for (TServer *server : AServers)
            if (SaveOne(AS, *server))
                saved << server;
    });
    // Only now is an old subkey really gone.
    for (TServer *server : saved)
        server->StoredKey.clear();
}

void DeleteServerKey(platform::TStore &AStore, const TServer *AServer)
{
    try {
        AStore.Transaction([&](platform::TStore &AS) {
            AS.DeleteKey(ConnectionsKey + QLatin1Char('\\') +
                         platform::GuidToString(AServer->ServerID));
            if (!AServer->StoredKey.isEmpty())
                AS.DeleteKey(ConnectionsKey + QLatin1Char('\\') + AServer->StoredKey);
        });
    } catch (const platform::TStoreError &) {
        // the connection leaves the tree all the same
    }
}

void LoadSettingsFrom(platform::TStore &AStore, TSettings &ASettings, int &ATreeWidth)
{
    ASettings = TSettings();
    ATreeWidth = 0;
    if (!AStore.OpenKey(AppKey, false))
        return;
    auto readString = [&](const char *AName, QString &AField) {
        if (AStore.ValueExists(QLatin1String(AName)))
            AField = ReadStringOr(AStore, QLatin1String(AName), AField);
    };
    auto readInteger = [&](const char *AName, int32_t &AField) {
        AField = ReadIntegerOr(AStore, QLatin1String(AName), AField);
    };
    auto readBool = [&](const char *AName, bool &AField) {
        AField = ReadIntegerOr(AStore, QLatin1String(AName), AField ? 1 : 0) != 0;
    };
    readString("FontName", ASettings.FontName);
    readInteger("FontSize", ASettings.FontSize);
    readString("FontDataName", ASettings.FontDataName);
    readInteger("FontDataSize", ASettings.FontDataSize);
    readBool("FontDataBold", ASettings.FontDataBold);
    readInteger("FontDataColor", ASettings.FontDataColor);
    readBool("CodeFolding", ASettings.CodeFolding);
    int32_t width = 0;
    readInteger("TreeWidth", width);
    ATreeWidth = width;
    AStore.CloseKey();
}

void SaveSettingsTo(platform::TStore &AStore, const TSettings &ASettings, int ATreeWidth)
{
    AStore.Transaction([&](platform::TStore &AS) {
        try {
            if (!AS.OpenKey(AppKey, true))
                return;
        } catch (const platform::TStoreError &) {
            return;
        }
        AS.WriteString(QStringLiteral("FontName"), ASettings.FontName);
        AS.WriteInteger(QStringLiteral("FontSize"), ASettings.FontSize);
        AS.WriteString(QStringLiteral("FontDataName"), ASettings.FontDataName);
        AS.WriteInteger(QStringLiteral("FontDataSize"), ASettings.FontDataSize);
        AS.WriteBool(QStringLiteral("FontDataBold"), ASettings.FontDataBold);
        AS.WriteInteger(QStringLiteral("FontDataColor"), ASettings.FontDataColor);
        AS.WriteBool(QStringLiteral("CodeFolding"), ASettings.CodeFolding);
        AS.WriteInteger(QStringLiteral("TreeWidth"), ATreeWidth);
        AS.CloseKey();
    });
}
