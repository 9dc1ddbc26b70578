#include "loader.h"

#include "connections/main_form.h"
#include "connections/server.h"
#include "metadata.h"

#include <QCoreApplication>

namespace
{

std::atomic<quint64> NextSerial{1};

// The catalogue-loaded event as the loader posts it: it also names the load it ends.
class TLoaderDoneEvent : public TDataLoadedEvent
{
public:
    TLoaderDoneEvent(TServer *AServer, quint64 ASerial) : TDataLoadedEvent(AServer), Serial(ASerial)
    {
    }
    const quint64 Serial;
};

// Sits in front of the main window's handler and drops the event of a load that has been
// replaced by a newer one of the same connection (a reconnect while the old load was still
// ending). Without it the stale event would end the loading state, and free the loader,
// of the load that is still running.
class TStaleLoadFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != WMDataLoaded)
            return QObject::eventFilter(AWatched, AEvent);
        const auto *done = dynamic_cast<TLoaderDoneEvent *>(AEvent);
        if (!done)
            return false;
        if (MainForm && !MainForm->ServerExists(done->Server))
            return true;
        TServer *server = done->Server;
        return server->Loader && server->Loader->Serial() != done->Serial;
    }
};

void GuardStaleEvents(QObject *AReceiver)
{
    if (AReceiver &&
        !AReceiver->findChild<TStaleLoadFilter *>(QString(), Qt::FindDirectChildrenOnly))
        AReceiver->installEventFilter(new TStaleLoadFilter(AReceiver));
}

} // namespace

TLoader::TLoader(TServer *AServer, QObject *AReceiver, TSchemaSource ASource)
    : Server(AServer), Receiver(AReceiver), Source(std::move(ASource)), SerialNo(NextSerial++)
{
    GuardStaleEvents(AReceiver);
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
        QCoreApplication::postEvent(Receiver, new TLoaderDoneEvent(Server, SerialNo));
}

void TServer::LoadData()
{
    // A load that has not been acknowledged yet is stopped first; its event is then
    // recognised as stale by the serial.
    Loader.reset();
    InLoading = true;
    // Created here rather than on the loader thread, so that the pointer itself never
    // changes under a reader on this thread.
    if (!Metadata)
        Metadata = std::make_unique<TMetadata>();
    Loader = std::make_unique<TLoader>(this, MainForm);
    Loader->start();
}
