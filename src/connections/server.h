#pragma once

#include "db/connection.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>

class TLoader;
class TMetadata;

enum TServerState : uint8_t { stDisconnected, stConnected, stError };

// One saved connection and its live state: it owns its database connection, its
// catalogue and the catalogue's loader thread. It opens no window: a failed open raises
// db::TError, and the caller decides between a login prompt and an error message.
// Lives on the window thread; while InLoading() the loader writes the catalogue and no
// one else reads it.
class TServer : public QObject
{
    Q_OBJECT

public:
    struct TEditorSettings {
        QString ColorScheme = QStringLiteral("COLOR_DEFAULT");
        QString HighlighterScheme = QStringLiteral("SQL_STANDART");
        int32_t BackgroundColor = -1; // 0x00BBGGRR, -1: the scheme's own
        int32_t ActiveLineColor = -1;
    };

    explicit TServer(QObject *AParent = nullptr);
    ~TServer() override;

    const QString &Name() const { return FName; }
    void SetName(const QString &AName);
    TServerState State() const { return FState; }

    // True when the connection string asks to sign in as the operating-system user;
    // raises db::TError for a string that cannot be read or a value not understood.
    bool IntegratedSecurity() const;
    // Raises db::TError when the connection string cannot be used at all (no provider,
    // an unknown one), so that no login is asked for in vain.
    void CheckConnectionString() const;
    // Opens the connection as the string says (integrated sign-in: the operating-system
    // user), or with the given credentials; the state becomes stConnected. A failure
    // raises db::TError with the connection closed and the state as it was.
    void Open();
    void Open(const QString &AUser, const QString &APassword);
    // Records a connect that failed for good: the state becomes stError.
    void MarkFailed();
    // Stops the catalogue loader, waiting for it, and closes the connection without
    // waiting for running batches (they end through their error path); the state
    // becomes stDisconnected.
    void Close();

    // Starts the catalogue loader anew; CatalogueLoading comes first, CatalogueLoaded
    // when it has ended.
    void LoadData();
    bool InLoading() const { return FInLoading; }
    // The catalogue; null before the first load, and not to be read while InLoading().
    TMetadata *Metadata() const { return FMetadata.get(); }

    QString ConnectionString;
    QString Login;
    QString Password;
    QString TemplGroup;
    // Each editor window and the metadata browser use it on threads of their own; its
    // contract says which calls are safe from where.
    const std::unique_ptr<db::TConnection> Connection;
    QUuid ServerID;
    int32_t Order = 0;
    TEditorSettings EditorSettings;
    // The store subkey this connection was read from when that name was not the text
    // of ServerID; the next save removes it so the connection does not come back twice.
    QString StoredKey;

signals:
    void StateChanged();
    void NameChanged();
    // The catalogue is about to be cleared: nothing may keep pointers into it.
    void CatalogueLoading();
    // The load has ended (also a stopped or failed one); InLoading() is false again.
    void CatalogueLoaded();

protected:
    bool event(QEvent *AEvent) override;

private:
    void SetState(TServerState AState);
    void OpenWith(const db::TCredentials *ACredentials);

    QString FName;
    TServerState FState = stDisconnected;
    bool FInLoading = false;
    std::unique_ptr<TMetadata> FMetadata;
    std::unique_ptr<TLoader> FLoader;
};
