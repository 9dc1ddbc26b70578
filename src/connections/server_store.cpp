#include "server_store.h"

#include "platform/guid.h"
#include "platform/password.h"
#include "platform/store.h"
#include "server.h"

#include <QDir>
#include <optional>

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

const QString PasswordValue = QStringLiteral("Password");

// The stored blob, or nothing when there is no binary "Password" value.
std::optional<platform::TPasswordBytes> StoredBlob(const platform::TStore &AStore)
{
    if (AStore.GetDataType(PasswordValue) != platform::sdBinary)
        return std::nullopt;
    return AStore.ReadBinaryData(PasswordValue);
}

QString ReadPassword(const platform::TStore &AStore)
{
    const std::optional<platform::TPasswordBytes> blob = StoredBlob(AStore);
    return blob ? platform::UnprotectPassword(*blob) : QString();
}

// A stored blob gives way only to a password the user gave. One that opens to the
// same password stays (protecting anew makes another blob every time, and an
// unchanged list must leave the file untouched). One that cannot be opened (a
// refused key file, another key) stays while the password is empty, which then
// means "not available", not "none". And a password that cannot be protected now
// leaves the stored blob as it is rather than an empty one in its place.
void PutPassword(platform::TStore &AStore, const QString &APassword)
{
    const std::optional<platform::TPasswordBytes> stored = StoredBlob(AStore);
    if (stored) {
        const std::optional<QString> old = platform::TryUnprotectPassword(*stored);
        if (old ? *old == APassword : APassword.isEmpty())
            return;
    }
    const platform::TPasswordBytes blob = platform::ProtectPassword(APassword);
    if (blob.isEmpty() && !APassword.isEmpty() && stored)
        return;
    AStore.WriteBinaryData(PasswordValue, blob);
}

// False when the connection was not created.
bool LoadOne(platform::TStore &AStore, const QString &ASubkey, const QStringList &AColorList,
             const QStringList &AHighlighterList, const TNewServerFunc &ANewServer)
{
    if (!AStore.OpenKey(ConnectionsKey + QLatin1Char('\\') + ASubkey, false))
        return false;
    const QString password = ReadPassword(AStore);
    QString name, connectionString, login;
    try {
        name = AStore.ReadString(QStringLiteral("Name"));
        connectionString = AStore.ReadString(QStringLiteral("ConnectionString"));
        login = AStore.ReadString(QStringLiteral("Login"));
    } catch (const platform::TStoreError &) {
        // Not created at all: its subkey stays untouched in the store.
        AStore.CloseKey();
        return false;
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
    return true;
}

QString DamageText(const QString &AFileName, const platform::TStoreDamage &ADamage, int ALoaded)
{
    const QString kept =
        ADamage.KeptAs.isEmpty()
            ? QStringLiteral("Сохранить копию исходного файла не удалось; он оставлен как был.")
            : QStringLiteral("Исходный файл сохранён как %1.")
                  .arg(QDir::toNativeSeparators(ADamage.KeptAs));
    return QStringLiteral("Файл настроек %1 был повреждён (%2).\nЗагружено подключений: %3. %4")
        .arg(QDir::toNativeSeparators(AFileName), ADamage.Problem)
        .arg(ALoaded)
        .arg(kept);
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

TLoadReport LoadServerList(platform::TStore &AStore, const QStringList &AColorList,
                           const QStringList &AHighlighterList, const TNewServerFunc &ANewServer)
{
    int loaded = 0;
    // One version of the file for the whole list, however many values it has.
    AStore.Snapshot([&](platform::TStore &AS) {
        if (!AS.OpenKey(ConnectionsKey, false))
            return;
        const QStringList names = AS.GetKeyNames();
        AS.CloseKey();
        for (const QString &name : names) {
            try {
                loaded += LoadOne(AS, name, AColorList, AHighlighterList, ANewServer);
            } catch (const platform::TStoreError &) {
                AS.CloseKey(); // reading is silent: this connection is skipped
            }
        }
    });
    TLoadReport report;
    if (const std::optional<platform::TStoreDamage> damage = AStore.RepairDamage())
        report.StoreDamage = DamageText(AStore.FileName(), *damage, loaded);
    report.PasswordKey = platform::PasswordKeyProblem();
    return report;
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
