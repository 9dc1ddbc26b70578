#pragma once

#include "platform/worker_thread.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

namespace platform
{

// Runs short work (a round trip to a server, a small catalogue read) off the window
// thread on Qt's pool, which the program waits for when it ends, and hands the result
// to AThen on AContext's thread. When AContext is gone by then, AThen is not called.
// The job must not use anything that AContext owns; a caller whose job uses objects
// that may go away keeps the returned future and waits for it first.
template <class TJob, class TThen>
QFuture<std::invoke_result_t<TJob>> RunInBackground(QObject *AContext, TJob AJob, TThen AThen)
{
    using TResult = std::invoke_result_t<TJob>;
    auto *watcher = new QFutureWatcher<TResult>(AContext);
    QObject::connect(watcher, &QFutureWatcherBase::finished, AContext,
                     [watcher, then = std::move(AThen)] {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<TResult>)
                             then();
                         else
                             then(watcher->result());
                     });
    QFuture<TResult> future = QtConcurrent::run([job = std::move(AJob)]() mutable {
        ClearInheritedVectorState();
        return job();
    });
    watcher->setFuture(future);
    return future;
}

} // namespace platform
