#include "loader.h"

#include "connections/server.h"
#include "metadata.h"

namespace
{
std::atomic<quint64> NextSerial{1};
}

TLoader::TLoader(TServer *AServer, QObject *AReceiver, TSchemaSource ASource)
    : Server(AServer), Receiver(AReceiver), Source(std::move(ASource)), SerialNo(NextSerial++)
{
}

TLoader::~TLoader()
{
    Stop();
    wait();
}

void TLoader::run() {}
