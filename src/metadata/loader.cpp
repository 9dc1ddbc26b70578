#include "loader.h"

#include "connections/main_form.h"
#include "connections/server.h"
#include "metadata.h"
#include "schema_form.h"

#include <QCoreApplication>

namespace
{

std::atomic<quint64> NextSerial{1};

} // namespace

TLoader::TLoader(TServer *AServer, QObject *AReceiver, TSchemaSource ASource)
    : Server(AServer), Receiver(AReceiver), Source(std::move(ASource)), SerialNo(NextSerial++)
{
}

TLoader::~TLoader()
{
    Stop();
    wait();
}

void TLoader::run()
{
    if (!Server->Metadata)
        Server->Metadata = std::make_unique<TMetadata>();
    TMetadata &metadata = *Server->Metadata;
    metadata.Clear();
    db::TConnection *connection = Server->Connection.get();
    const TSchemaSource source = Source ? Source : [connection](db::TSchema ASchema) {
        return connection->OpenSchema(ASchema);
    };
    ReadCatalogue(metadata, source, StopFlag);
    if (Receiver)
        QCoreApplication::postEvent(Receiver, new TDataLoadedEvent(Server, SerialNo));
}

void TServer::LoadData()
{
    // A load that has not been acknowledged yet is stopped first; its event, carrying the
    // old serial, is then recognised as stale by the main window.
    Loader.reset();
    InLoading = true;
    // The browser's nodes point into the catalogue that the loader is about to clear.
    if (MainForm)
        if (TSchemaForm *schema = MainForm->GetSchemaForm(this))
            schema->ClearTree();
    // Created here rather than on the loader thread, so that the pointer itself never
    // changes under a reader on this thread.
    if (!Metadata)
        Metadata = std::make_unique<TMetadata>();
    Loader = std::make_unique<TLoader>(this, MainForm);
    Loader->start();
}
