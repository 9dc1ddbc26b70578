#pragma once

#include <libpq-fe.h>
#include <memory>

namespace db
{

// The cancel of one libpq connection. A request is kept until Clear and goes to the
// server once a query runs there, and again while that query goes on and the server
// takes requests, so that one asked for a moment before the query starts is not lost
// (the server drops it until it has read the query); at most one request is under
// way at a time, and each ends within the connection's connect_timeout (15 s when it
// has none), off the caller's thread.
class TPgCancel
{
public:
    // AConn must be connected; only its cancel key and address are kept.
    explicit TPgCancel(PGconn *AConn);
    ~TPgCancel();
    TPgCancel(const TPgCancel &) = delete;
    TPgCancel &operator=(const TPgCancel &) = delete;

    // From any thread: cancels the running query, or the next one to start.
    void Request();

    // The rest is called by the thread that uses the connection.
    // Forgets a kept request: what is asked for from now on concerns a new batch.
    void Clear();
    // Waits until no request is under way (at most the time limit), so that a request
    // meant for an earlier query cannot reach the next one.
    void WaitIdle();
    // A query has gone to the server: a kept request is sent now.
    void QueryStarted();
    // The last result of the query has been read.
    void QueryEnded();
    // Cancels the running query for the connection's own sake (a batch given up
    // early); unlike Request, nothing is kept for the next query.
    void Interrupt();

    struct TState;

private:
    std::shared_ptr<TState> State;
};

// Cancel requests sent and not yet ended in this process.
int PgCancelsUnderWay();

} // namespace db
