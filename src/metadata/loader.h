#pragma once

#include "catalogue.h"

#include <QEvent>
#include <QThread>
#include <atomic>
#include <functional>

class TMetadata;

// The catalogue-loaded event (1025): posted by a loader to its receiver when it has
// ended, also after a stop.
constexpr QEvent::Type WMDataLoaded = QEvent::Type(1025);
class TDataLoadedEvent : public QEvent
{
public:
    explicit TDataLoadedEvent(quint64 ASerial) : QEvent(WMDataLoaded), Serial(ASerial) {}
    // The loader's Serial(), so that an earlier load's late event can be told apart.
    const quint64 Serial;
};

// Loads a connection's catalogue in the background into a catalogue it is given, then
// posts TDataLoadedEvent to its receiver. Destroying it stops the run and waits until
// the thread has ended.
class TLoader : public QThread
{
    Q_OBJECT
public:
    // ASource opens the rowsets; ACancel (may be empty) cancels the rowset being read
    // on that source, so that a stop does not wait for a slow server to answer.
    TLoader(TMetadata &AMetadata, TSchemaSource ASource, std::function<void()> ACancel,
            QObject *AReceiver);
    ~TLoader() override;

    // Asks the run to end: raises the flag it polls and cancels the running read.
    void Stop();
    // Tells this load apart from earlier loads of the same connection.
    quint64 Serial() const { return SerialNo; }

protected:
    void run() override;

private:
    TMetadata &Metadata;
    const TSchemaSource Source;
    const std::function<void()> CancelRead;
    QObject *const Receiver;
    std::atomic<bool> StopFlag{false};
    const quint64 SerialNo;
};
