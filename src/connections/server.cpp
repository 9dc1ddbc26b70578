#include "server.h"

#include "db/connection_items.h"
#include "db/error.h"
#include "db/integrated_security.h"
#include "db/provider.h"
#include "metadata/loader.h"
#include "metadata/metadata.h"
#include "platform/guid.h"

TServer::TServer(QObject *AParent)
    : QObject(AParent), Connection(std::make_unique<db::TConnection>()),
      ServerID(platform::NewGuid())
{
}

TServer::~TServer()
{
    FLoader.reset(); // stops the loader and waits for it
    try {
        Connection->Close();
    } catch (const std::exception &) {
        // a connection that fails to close while the program drops it has nothing to keep
    }
}

void TServer::SetName(const QString &AName)
{
    if (FName == AName)
        return;
    FName = AName;
    emit NameChanged();
}

void TServer::SetState(TServerState AState)
{
    if (FState == AState)
        return;
    FState = AState;
    emit StateChanged();
}

bool TServer::IntegratedSecurity() const
{
    return db::IsIntegratedSecurity(db::TConnectionItems::Parse(ConnectionString));
}

void TServer::CheckConnectionString() const
{
    const QString provider =
        db::TConnectionItems::Parse(ConnectionString).Value(QStringLiteral("Provider"));
    if (db::FindProvider(provider))
        return;
    QStringList known;
    for (const auto &each : db::Providers())
        known << each->Name();
    throw db::TError(
        (provider.isEmpty() ? QStringLiteral("В строке подключения не указан провайдер (Provider).")
                            : QStringLiteral("Неизвестный провайдер \"%1\".").arg(provider)) +
        QStringLiteral(" Доступны: ") + known.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

void TServer::Open()
{
    OpenWith(nullptr);
}

void TServer::Open(const QString &AUser, const QString &APassword)
{
    db::TCredentials credentials;
    credentials.Given = true;
    credentials.User = AUser;
    credentials.Password = APassword;
    OpenWith(&credentials);
}

void TServer::OpenWith(const db::TCredentials *ACredentials)
{
    if (FState == stConnected)
        return;
    try {
        Connection->SetConnectionString(ConnectionString);
        CheckConnectionString();
        if (ACredentials)
            Connection->Open(ACredentials->User, ACredentials->Password);
        else
            Connection->Open();
    } catch (const std::exception &) {
        try {
            Connection->Close();
        } catch (const std::exception &) {
            // the open's own error says what went wrong
        }
        throw;
    }
    if (Connection->Connected())
        SetState(stConnected);
}

void TServer::MarkFailed()
{
    SetState(stError);
}

void TServer::Close()
{
    FLoader.reset();
    Connection->Close();
    SetState(stDisconnected);
}

void TServer::LoadData()
{
    // A load that has not ended is stopped first; its event, carrying the old serial,
    // is then recognised as stale.
    FLoader.reset();
    FInLoading = true;
    emit CatalogueLoading();
    // Created here rather than on the loader thread, so that the pointer itself never
    // changes under a reader on this thread.
    if (!FMetadata)
        FMetadata = std::make_unique<TMetadata>();
    db::TConnection *connection = Connection.get();
    FLoader = std::make_unique<TLoader>(
        *FMetadata, [connection](db::TSchema ASchema) { return connection->OpenSchema(ASchema); },
        [connection] { connection->Cancel(); }, this);
    FLoader->start();
}

bool TServer::event(QEvent *AEvent)
{
    if (AEvent->type() != WMDataLoaded)
        return QObject::event(AEvent);
    // An earlier load's event that arrives after a new load began is not this load's
    // end; that of a load stopped by a disconnect is.
    const quint64 serial = static_cast<TDataLoadedEvent *>(AEvent)->Serial;
    if (FLoader && FLoader->Serial() != serial)
        return true;
    FLoader.reset();
    FInLoading = false;
    emit CatalogueLoaded();
    return true;
}
