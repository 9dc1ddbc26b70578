#pragma once

#include "db/connection.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>

class TMetadata;
class TLoader;
class TMetaRec;
class TServerNode;

enum TServerState : uint8_t { stDisconnected, stConnected, stError };

// One saved connection and its live state.
class TServer
{
public:
    struct TEditorSettings {
        QString ColorScheme = QStringLiteral("COLOR_DEFAULT");
        QString HighlighterScheme = QStringLiteral("SQL_STANDART");
        int32_t BackgroundColor = -1; // 0x00BBGGRR, -1: the scheme's own
        int32_t ActiveLineColor = -1;
    };

    TServer();
    virtual ~TServer();
    TServer(const TServer &) = delete;
    TServer &operator=(const TServer &) = delete;

    // Opens Connection; the outcome is left in State (connecting and login dialog).
    void Connect();
    // Starts the catalogue loader.
    void LoadData();
    // Object details read on the primary session; they do nothing unless connected.
    void LoadFields(TMetaRec *AMetaRec);
    void LoadParams(TMetaRec *AMetaRec);
    void LoadGrants(TMetaRec *AMetaRec);
    // The column names of a table or view as a select list, one per line.
    QString FieldsAsString(TMetaRec *AMetaRec);

    QString Name;
    QString ConnectionString;
    QString Login;
    QString Password;
    QString TemplGroup;
    TServerState State = stDisconnected;
    std::unique_ptr<db::TConnection> Connection;
    std::unique_ptr<TMetadata> Metadata;
    QUuid ServerID;
    int32_t Order = 0;
    TServerNode *Node = nullptr;
    TEditorSettings EditorSettings;
    std::unique_ptr<TLoader> Loader;
    bool InLoading = false;
    // The store subkey this connection was read from when that name was not the text
    // of ServerID; the next save removes it so the connection does not come back twice.
    QString StoredKey;
};
