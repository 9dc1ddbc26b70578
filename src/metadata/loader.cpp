#include "loader.h"

#include "metadata.h"
#include "platform/worker_thread.h"

#include <QCoreApplication>

namespace
{

std::atomic<quint64> NextSerial{1};

// How often a stopped loader's read is cancelled again while it is waited for: a
// cancel that came between two rowsets finds nothing to cancel.
constexpr unsigned long RecancelMs = 100;

} // namespace

TLoader::TLoader(TMetadata &AMetadata, TSchemaSource ASource, std::function<void()> ACancel,
                 QObject *AReceiver)
    : Metadata(AMetadata), Source(std::move(ASource)), CancelRead(std::move(ACancel)),
      Receiver(AReceiver), SerialNo(NextSerial++)
{
}

TLoader::~TLoader()
{
    Stop();
    while (!wait(RecancelMs))
        if (CancelRead)
            CancelRead();
}

void TLoader::Stop()
{
    StopFlag = true;
    if (CancelRead && isRunning())
        CancelRead();
}

void TLoader::run()
{
    platform::ClearInheritedVectorState();
    Metadata.Clear();
    ReadCatalogue(Metadata, Source, StopFlag);
    if (Receiver)
        QCoreApplication::postEvent(Receiver, new TDataLoadedEvent(SerialNo));
}
