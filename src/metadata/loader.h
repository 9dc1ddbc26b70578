#pragma once

#include "catalogue.h"

#include <QThread>
#include <atomic>

class QObject;
class TServer;

// Loads a connection's catalogue in the background, then posts the catalogue-loaded
// event (TDataLoadedEvent, type 1025) to its receiver, also after a stop. Destroying it
// stops the run and waits until the thread has ended.
class TLoader : public QThread
{
    Q_OBJECT
public:
    // ASource replaces the connection's primary session as the rowset source.
    TLoader(TServer *AServer, QObject *AReceiver, TSchemaSource ASource = {});
    ~TLoader() override;

    void Stop() { StopFlag = true; }
    // Tells this load apart from earlier loads of the same connection.
    quint64 Serial() const { return SerialNo; }

    TServer *const Server;

protected:
    void run() override;

private:
    QObject *Receiver;
    TSchemaSource Source;
    std::atomic<bool> StopFlag{false};
    const quint64 SerialNo;
};
