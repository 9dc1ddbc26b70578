#include "pg_cancel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace db
{

namespace
{

using TClock = std::chrono::steady_clock;

// The limit when the connection has no connect_timeout (or 0, libpq's "for ever").
constexpr int DefaultLimitS = 15;
// The pause before a kept request that did not stop the query is sent again.
constexpr std::chrono::milliseconds RepeatMs(100);

// One cancel request under way: PQcancel runs in the child process Child, whose exit
// closes the other end of ExitPipe. It starts at NotBefore and ends by Deadline.
struct TRequest {
    std::shared_ptr<PGcancel> Handle;
    TClock::time_point NotBefore;
    TClock::time_point Deadline;
    std::function<void(bool)> Done;
    pid_t Child = -1;
    int ExitPipe = -1;
    bool Delivered = false; // the server took it
};

// Sends the cancel requests of the whole process. libpq 15 has no cancel with a time
// limit, and PQcancel keeps its socket to itself, so a thread running it cannot be cut
// short; it runs in a short-lived child process instead, which is killed when its time
// is up. libpq makes PQcancel safe to call in a signal handler, so it is also safe in
// the child of a process with many threads. One worker thread starts and reaps the
// children; when the program ends it kills those still running and is joined.
class TCanceller
{
public:
    TCanceller()
    {
        if (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0)
            Wake[0] = Wake[1] = -1;
        Worker = std::thread([this] { Run(); });
    }

    // The request goes after ADelay and has ALimit to end. ADone is called on the worker
    // thread when it has ended, with true when the server took it, false when it failed
    // or ran out of time.
    void Send(std::shared_ptr<PGcancel> AHandle, std::chrono::milliseconds ADelay,
              std::chrono::milliseconds ALimit, std::function<void(bool)> ADone)
    {
        {
            std::lock_guard lock(Lock);
            if (!Stopping) {
                const TClock::time_point start = TClock::now() + ADelay;
                Queue.push_back({std::move(AHandle), start, start + ALimit, std::move(ADone)});
                ++UnderWay;
                Poke();
                return;
            }
        }
        ADone(false); // the program is ending: the server sees its connections close instead
    }

    int Count()
    {
        std::lock_guard lock(Lock);
        return UnderWay;
    }

    void Shutdown()
    {
        {
            std::lock_guard lock(Lock);
            if (Stopping)
                return;
            Stopping = true;
            Poke();
        }
        Worker.join();
    }

private:
    void Poke()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(Wake[1], &byte, 1);
    }

    static bool Start(TRequest &ARequest)
    {
        int exitPipe[2];
        if (pipe2(exitPipe, O_CLOEXEC) != 0)
            return false;
        const pid_t child = fork();
        if (child == 0) {
            // Nothing but PQcancel and _exit here: other threads' locks are frozen.
            char error[256];
            _exit(PQcancel(ARequest.Handle.get(), error, sizeof error) ? 0 : 1);
        }
        close(exitPipe[1]);
        if (child < 0) {
            close(exitPipe[0]);
            return false;
        }
        ARequest.Child = child;
        ARequest.ExitPipe = exitPipe[0];
        return true;
    }

    // Collects a child; one still at work (its time is up, or the program ends) is
    // killed first. One that has exited is not: its number may belong to another
    // process by now if someone else collected it.
    static void Reap(TRequest &ARequest, bool AKill)
    {
        if (AKill)
            kill(ARequest.Child, SIGKILL);
        int status = 0;
        while (waitpid(ARequest.Child, &status, 0) < 0 && errno == EINTR) {
        }
        close(ARequest.ExitPipe);
        ARequest.Delivered = !AKill && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void Finish(std::vector<TRequest> &AEnded)
    {
        for (TRequest &request : AEnded)
            request.Done(request.Delivered);
        std::lock_guard lock(Lock);
        UnderWay -= static_cast<int>(AEnded.size());
        AEnded.clear();
    }

    // Sleeps until a child exits, a request's time is up, a waiting one is due or a new
    // request comes.
    void Wait(const std::vector<TRequest> &ARunning, const std::vector<TRequest> &AWaiting,
              std::vector<bool> &AExited)
    {
        std::vector<pollfd> fds{{Wake[0], POLLIN, 0}};
        TClock::time_point next = TClock::time_point::max();
        for (const TRequest &request : ARunning) {
            fds.push_back({request.ExitPipe, POLLIN, 0});
            next = std::min(next, request.Deadline);
        }
        for (const TRequest &request : AWaiting)
            next = std::min(next, request.NotBefore);
        int timeout = Wake[0] < 0 ? 100 : -1; // without a wake pipe new requests are polled for
        if (next != TClock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next - TClock::now()).count();
            const int wait = static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        poll(fds.data(), fds.size(), timeout);
        char drain[64];
        while (Wake[0] >= 0 && read(Wake[0], drain, sizeof drain) > 0) {
        }
        AExited.assign(ARunning.size(), false);
        for (size_t i = 0; i < ARunning.size(); ++i)
            AExited[i] = fds[i + 1].revents != 0;
    }

    void Run()
    {
        std::vector<TRequest> waiting, running, ended;
        std::vector<bool> exited;
        for (;;) {
            bool stopping;
            {
                std::lock_guard lock(Lock);
                waiting.insert(waiting.end(), std::make_move_iterator(Queue.begin()),
                               std::make_move_iterator(Queue.end()));
                Queue.clear();
                stopping = Stopping;
            }
            const TClock::time_point due = TClock::now();
            std::vector<TRequest> later;
            for (TRequest &request : waiting) {
                if (!stopping && request.NotBefore > due)
                    later.push_back(std::move(request));
                else
                    (!stopping && Start(request) ? running : ended).push_back(std::move(request));
            }
            waiting.swap(later);
            if (stopping) {
                for (TRequest &request : running)
                    Reap(request, true);
                ended.insert(ended.end(), std::make_move_iterator(running.begin()),
                             std::make_move_iterator(running.end()));
                Finish(ended);
                return;
            }
            Finish(ended);
            Wait(running, waiting, exited);
            const TClock::time_point now = TClock::now();
            std::vector<TRequest> still;
            for (size_t i = 0; i < running.size(); ++i) {
                if (exited[i] || running[i].Deadline <= now) {
                    Reap(running[i], !exited[i]);
                    ended.push_back(std::move(running[i]));
                } else {
                    still.push_back(std::move(running[i]));
                }
            }
            running.swap(still);
            Finish(ended);
        }
    }

    std::mutex Lock; // guards Queue, UnderWay and Stopping
    std::vector<TRequest> Queue;
    int UnderWay = 0;
    bool Stopping = false;
    int Wake[2];
    std::thread Worker;
};

TCanceller &Canceller()
{
    // Never freed: a connection closed while the program ends may still ask for a
    // cancel, and is then told at once that it has ended.
    static TCanceller *const canceller = new TCanceller;
    static const struct TJoinAtExit {
        ~TJoinAtExit() { canceller->Shutdown(); }
    } joinAtExit;
    return *canceller;
}

std::chrono::milliseconds Limit(PGconn *AConn)
{
    int seconds = 0;
    PQconninfoOption *options = PQconninfo(AConn);
    for (PQconninfoOption *option = options; option && option->keyword; ++option)
        if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val)
            seconds = std::atoi(option->val);
    PQconninfoFree(options);
    // As libpq reads connect_timeout: below 2 seconds counts as 2.
    return std::chrono::seconds(seconds <= 0 ? DefaultLimitS : std::max(seconds, 2));
}

} // namespace

struct TPgCancel::TState {
    std::shared_ptr<PGcancel> Handle;
    std::chrono::milliseconds Limit{0};
    std::mutex Lock;
    std::condition_variable Idle;
    bool Kept = false;     // asked for, not yet cleared
    bool Running = false;  // a query is on the server
    bool UnderWay = false; // a request is being sent
};

namespace
{

// Sends a request after ADelay unless one is under way already; AState's lock is held by
// ALock on entry and released.
void SendRequest(const std::shared_ptr<TPgCancel::TState> &AState,
                 std::unique_lock<std::mutex> &ALock,
                 std::chrono::milliseconds ADelay = std::chrono::milliseconds(0))
{
    if (AState->UnderWay || !AState->Handle)
        return;
    AState->UnderWay = true;
    ALock.unlock();
    Canceller().Send(AState->Handle, ADelay, AState->Limit, [AState](bool ADelivered) {
        std::unique_lock lock(AState->Lock);
        AState->UnderWay = false;
        // The server drops a request that reaches it before it has read the query, as
        // one asked for just before the query started may: while the query runs, it is
        // asked again. One that did not get through is not: the server does not answer.
        if (ADelivered && AState->Running && AState->Kept)
            SendRequest(AState, lock, RepeatMs);
        else
            AState->Idle.notify_all();
    });
}

} // namespace

TPgCancel::TPgCancel(PGconn *AConn) : State(std::make_shared<TState>())
{
    State->Handle.reset(PQgetCancel(AConn), [](PGcancel *AHandle) {
        if (AHandle)
            PQfreeCancel(AHandle);
    });
    State->Limit = Limit(AConn);
}

TPgCancel::~TPgCancel() = default;

void TPgCancel::Request()
{
    std::unique_lock lock(State->Lock);
    State->Kept = true;
    if (State->Running)
        SendRequest(State, lock);
}

void TPgCancel::Clear()
{
    std::lock_guard lock(State->Lock);
    State->Kept = false;
}

void TPgCancel::WaitIdle()
{
    std::unique_lock lock(State->Lock);
    State->Idle.wait(lock, [this] { return !State->UnderWay; });
}

void TPgCancel::QueryStarted()
{
    std::unique_lock lock(State->Lock);
    State->Running = true;
    if (State->Kept)
        SendRequest(State, lock);
}

void TPgCancel::QueryEnded()
{
    std::lock_guard lock(State->Lock);
    State->Running = false;
}

void TPgCancel::Interrupt()
{
    std::unique_lock lock(State->Lock);
    if (State->Running)
        SendRequest(State, lock);
}

int PgCancelsUnderWay()
{
    return Canceller().Count();
}

} // namespace db
