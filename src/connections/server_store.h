#pragma once

#include "settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TServer;
namespace platform
{
class TStore;
}

// Reading and writing the saved connections and the application settings in the
// per-user store. Nothing here needs a window.

// Creates a connection from its name, string, login and password (the main window's
// NewServer) and returns it.
using TNewServerFunc =
    std::function<TServer *(const QString &, const QString &, const QString &, const QString &)>;

// What start-up tells the user once, in plain words; each text is empty when there is
// nothing to tell.
struct TLoadReport {
    // The store file was damaged: what was wrong, how many connections were loaded,
    // where the original was kept.
    QString StoreDamage;
    // Why saved passwords cannot be opened, and how to mend it.
    QString PasswordKey;
};

// Reads every saved connection, in the store's order, skipping what cannot be read.
// The caller sorts them by Order afterwards. A damaged store is read as far as it
// can be, then its original is kept aside and what was read is written in its place.
TLoadReport LoadServerList(platform::TStore &AStore, const QStringList &AColorList,
                           const QStringList &AHighlighterList, const TNewServerFunc &ANewServer);
// Renumbers Order 0..n-1 in list order and writes every connection in one store
// transaction. A write failure raises platform::TStoreError and leaves the stored
// list as it was; a key that cannot be opened skips that connection. A stored
// password blob that cannot be opened (the key is refused or another) is kept as it
// is until the connection is given a password.
void SaveServerList(platform::TStore &AStore, const QList<TServer *> &AServers);
// Removes a deleted connection's subkey; failures are not reported.
void DeleteServerKey(platform::TStore &AStore, const TServer *AServer);

// Reads the settings; ATreeWidth is 0 when no width is stored.
void LoadSettingsFrom(platform::TStore &AStore, TSettings &ASettings, int &ATreeWidth);
// Writes the settings in one store transaction; a failure raises platform::TStoreError.
void SaveSettingsTo(platform::TStore &AStore, const TSettings &ASettings, int ATreeWidth);

// The key of a "KEY=Display name" list entry matching AKey without case, or empty.
QString FindListKey(const QStringList &AList, const QString &AKey);
