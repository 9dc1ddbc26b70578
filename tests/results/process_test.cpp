/*
 * Exercises TProcess against a throwaway SQLite file and, when a PostgreSQL server is configured,
 * against that server. TProcess runs an SQL batch on its own thread and hands progress, messages
 * and result grids to a sink. TRecorder is that sink and writes every hand-off down as text.
 * RunBatch starts a process, then pumps the event loop until RunFinished arrives and the
 * self-deleting thread object is gone. Tests stop runs from progress callbacks or timers, close or
 * kill the connection mid-fetch, or delete the sink during a run. TRelay sits between client and
 * server so the server can seem to stop answering cancel requests.
 */
#include "db/connection.h"
#include "db/postgres/pg_cancel.h"
#include "results/process.h"
#include "results/result_list.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Readable failure messages.
void PrintTo(const QString &AText, std::ostream *AStream)
{
    *AStream << '"' << AText.toStdString() << '"';
}
void PrintTo(const QStringList &AList, std::ostream *AStream)
{
    *AStream << '{' << AList.join(" | ").toStdString() << '}';
}

namespace
{
// Records what a run hands to the window thread, in order.
class TRecorder : public QObject, public TProcessSink
{
public:
    // Progress keeps every text in order, including the empty one at the end of a run. OnProgress
    // lets a test act at a chosen point, e.g. calling Stop once "Получено: 20000" arrives.
    void SetProgress(const QString &AText) override
    {
        Progress << AText;
        if (OnProgress)
            OnProgress(AText);
    }
    void PrintMsg(const QString &AMsg, bool AFlError) override
    {
        // Blank or whitespace-only messages are dropped. Messages and errors share Events with
        // grids, so tests can check their order relative to each other.
        if (!AMsg.trimmed().isEmpty())
            Events << (AFlError ? "error: " : "message: ") + AMsg;
    }
    // Events gets only the row count; the list itself moves into Lists so tests can read its
    // values afterwards.
    void AddResult(std::unique_ptr<TResultList> AList) override
    {
        Events << QStringLiteral("grid: %1 rows").arg(AList->RowCount());
        Lists.push_back(std::move(AList));
    }
    bool IsEmpty() const override { return Events.isEmpty(); }
    // Both wait loops in RunBatch, and the hand-written waits in some tests, end on this flag.
    void RunFinished() override { Finished = true; }

    QStringList Events;
    QStringList Progress;
    std::vector<std::unique_ptr<TResultList>> Lists;
    std::function<void(const QString &)> OnProgress;
    bool Finished = false;
};

// Runs a batch to its end while the window thread keeps serving the run's hand-offs.
void RunBatch(const std::shared_ptr<db::TSession> &ASession, const QString &ASQL,
              TRecorder &ARecorder, TProcess **AProcess = nullptr)
{
    // The recorder fills both of the run's last two arguments.
    auto *process = new TProcess(ASession, ASQL, &ARecorder, &ARecorder);
    // The QPointer turns null once the thread object is deleted, which is how the second loop
    // tells it has been released.
    QPointer<TProcess> guard(process);
    // Callbacks use this pointer to call Stop; it dangles once the run's object deletes itself.
    if (AProcess)
        *AProcess = process;
    process->start();
    // One 60 s deadline covers both the wait for RunFinished and the wait for the deletion.
    QDeadlineTimer deadline(60000);
    while (!ARecorder.Finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A failed ASSERT in this void helper returns only from the helper, so callers still check
    // sizes with ASSERT before indexing.
    ASSERT_TRUE(ARecorder.Finished) << "the run did not end";
    // The thread deletes itself once its work function returns.
    while (guard && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Deferred deletes are sent explicitly because processEvents, called outside any running
        // event loop, may leave them pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(guard) << "the thread object was not released";
}

// Each test gets a fresh empty database file in its own temporary directory, so tables made in one
// test are never seen by another.
class SqliteProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QFile file(Dir.filePath("t.db")); // an empty file is an empty database
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        Connection.SetConnectionString("Provider=SQLite;Data Source=" + Dir.filePath("t.db"));
        Connection.Open();
        // Every RunBatch in a test uses this one session, so a table created by one batch is
        // visible to the next.
        Session = Connection.NewSession();
    }
    QTemporaryDir Dir;
    db::TConnection Connection;
    std::shared_ptr<db::TSession> Session;
};
} // namespace

TEST_F(SqliteProcessTest, BatchesGiveGridsAndMessagesInOrder)
{
    struct TCase {
        QString SQL;
        QStringList Events;
    };
    // Case one gives two grids. In case two the statements without results add no event, so only
    // the final select's two rows show. Case three produces no result at all and gets one
    // completion message. In case four the misspelled third statement ends the batch with an
    // error, so "select 4" never gives a grid.
    const TCase cases[] = {
        {"select 1 as a; select 2 as b union all select 3", {"grid: 1 rows", "grid: 2 rows"}},
        {"create table t(x int, s varchar(10)); insert into t values (1, 'a  '), (2, null);"
         "update t set x = x + 1; select * from t",
         {"grid: 2 rows"}},
        {"create table u(x int); drop table u",
         {"message: The command completed with no results returned"}},
        {"select 1; select 2; selec 3; select 4", {"grid: 1 rows", "grid: 1 rows", "error: "}},
    };
    for (const TCase &c : cases) {
        TRecorder recorder;
        RunBatch(Session, c.SQL, recorder);
        ASSERT_EQ(recorder.Events.size(), c.Events.size())
            << recorder.Events.join(" | ").toStdString();
        // Events are matched by prefix, so an error needs only its "error: " start to match
        // whatever text the driver gives.
        for (int i = 0; i < c.Events.size(); ++i)
            EXPECT_TRUE(recorder.Events[i].startsWith(c.Events[i]))
                << recorder.Events[i].toStdString();
        // Every run reports a start text first, then a finishing text followed by an empty one
        // last.
        EXPECT_EQ(recorder.Progress.first(), "Выполнение...");
        EXPECT_EQ(recorder.Progress.mid(recorder.Progress.size() - 2),
                  (QStringList{"Завершение...", ""}));
    }
    // Character values lose trailing blanks; their NULL is the empty text.
    TRecorder recorder;
    // Table t is left over from the second case. After the update its rows are x=2 with 'a  ' and
    // x=3 with NULL, so row 0 holds the padded text and row 1 holds the NULL.
    RunBatch(Session, "select s, x from t order by x", recorder);
    ASSERT_EQ(recorder.Lists.size(), 1u);
    // 'a  ' comes back as "a", with its trailing blanks gone.
    EXPECT_EQ(recorder.Lists[0]->Value(0, 0).TextString(), "a");
    // The NULL in the character column is reported as a non-null value.
    EXPECT_FALSE(recorder.Lists[0]->Value(1, 0).IsNull());
}

// Of 101 statements the first 100 give one-row grids. The 101st is refused with the limit error
// instead of a grid, so there are 101 events in all.
TEST_F(SqliteProcessTest, AtMostOneHundredResultSets)
{
    QStringList statements;
    for (int i = 0; i < 101; ++i)
        statements << QStringLiteral("select %1").arg(i);
    TRecorder recorder;
    RunBatch(Session, statements.join(';'), recorder);
    ASSERT_EQ(recorder.Events.size(), 101);
    EXPECT_EQ(recorder.Events.count("grid: 1 rows"), 100);
    EXPECT_EQ(recorder.Events.last(), "error: Превышено максимальное число наборов данных.");
}

// With 25000 rows, progress is reported at 10000 and 20000 only, because the next multiple would
// be 30000. The grid itself arrives once, at the end.
TEST_F(SqliteProcessTest, ProgressEveryTenThousandRows)
{
    TRecorder recorder;
    RunBatch(Session,
             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 25000) "
             "select i from n",
             recorder);
    EXPECT_EQ(recorder.Events, (QStringList{"grid: 25000 rows"}));
    EXPECT_EQ(recorder.Progress, (QStringList{"Выполнение...", "Получено: 10000", "Получено: 20000",
                                              "Завершение...", ""}));
}

// The recursive query has no end of its own. A Stop issued from the progress callback at 20000
// rows must end it and still hand over the rows fetched so far, followed by the interruption
// error.
TEST_F(SqliteProcessTest, StopKeepsTheRowsFetchedSoFar)
{
    TRecorder recorder;
    TProcess *process = nullptr;
    // RunBatch sets process before start, so it is non-null by the time any progress text arrives.
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Получено: 20000")
            process->Stop();
    };
    QElapsedTimer timer;
    timer.start();
    RunBatch(Session,
             "with recursive n(i) as (select 1 union all select i + 1 from n) select i, 'x' from n",
             recorder, &process);
    // The 10 s bound shows the stop took effect instead of the query running on.
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(recorder.Events.size(), 2);
    // Together with the next check, this puts the row count at 20000 or more, with a leading digit
    // 2.
    EXPECT_TRUE(recorder.Events[0].startsWith("grid: 2")) << recorder.Events[0].toStdString();
    EXPECT_GE(recorder.Lists[0]->RowCount(), 20000u);
    EXPECT_EQ(recorder.Events[1], "error: Выполнение прервано пользователем");
}

TEST_F(SqliteProcessTest, AStopBeforeTheStatementStartsStillStopsIt)
{
    // No row ever comes: only a cancel ends it, even one asked for while the session
    // was still opening.
    auto *recorder = new TRecorder;
    // A new session, not the fixture's, so opening it happens inside the run, after Stop has
    // already been asked for.
    auto *process = new TProcess(Connection.NewSession(),
                                 "with recursive c(x) as (select 1 union all select x + 1 "
                                 "from c) select count(*) from c",
                                 recorder, recorder);
    process->start();
    process->Stop();
    QDeadlineTimer deadline(10000);
    // Waits only for RunFinished; unlike RunBatch, it does not wait for the thread object to go
    // away.
    while (!recorder->Finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(recorder->Finished);
    // The count never ends by itself, so the interruption error as the last event shows the early
    // Stop was kept and acted on.
    EXPECT_EQ(recorder->Events.last(), "error: Выполнение прервано пользователем");
    delete recorder;
}

// Closing the connection from the callback at 10000 rows must end the run with the partial grid
// and then some error, instead of hanging or finishing normally.
TEST_F(SqliteProcessTest, ClosingTheConnectionDuringARunEndsItWithAnError)
{
    TRecorder recorder;
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Получено: 10000")
            Connection.Close();
    };
    RunBatch(Session,
             "with recursive n(i) as (select 1 union all select i + 1 from n) select i from n",
             recorder);
    ASSERT_EQ(recorder.Events.size(), 2) << recorder.Events.join(" | ").toStdString();
    EXPECT_TRUE(recorder.Events[0].startsWith("grid: "));
    EXPECT_TRUE(recorder.Events[1].startsWith("error: "));
}

// The sink is deleted while the run may still be going, after Stop was asked for. The thread
// object must still release itself within 20 s.
TEST_F(SqliteProcessTest, ARunWhoseWindowIsGoneEndsQuietly)
{
    auto *recorder = new TRecorder;
    auto *process = new TProcess(Session,
                                 "with recursive n(i) as (select 1 union all select i + 1 "
                                 "from n) select i from n",
                                 recorder, recorder);
    QPointer<TProcess> guard(process);
    process->start();
    // The 50 ms pause lets the run get underway before Stop.
    QThread::msleep(50);
    process->Stop();
    delete recorder;
    QDeadlineTimer deadline(20000);
    while (guard && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(guard);
}

// The empty fixture only groups the PostgreSQL tests. Each test checks for a configured server
// itself through the require macro.
class PostgresProcessTest : public ::testing::Test
{
};

// Passes TCP connections on to the test server until told to go quiet; from then on a
// new connection (a cancel request) waits in the listen queue, connected and never
// answered, as at a server that has stopped answering.
class TRelay
{
public:
    // The target comes from the test host and port environment variables. The listener binds a
    // zeroed loopback address with port 0, so the kernel picks a free port, which getsockname then
    // reads back.
    TRelay()
    {
        Target.sin_family = AF_INET;
        Target.sin_port = htons(qgetenv("KESTROVA_TEST_PGPORT").toUShort());
        inet_pton(AF_INET, qgetenv("KESTROVA_TEST_PGHOST").constData(), &Target.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The backlog of 8 leaves room for connections that queue up unanswered once the relay
        // goes quiet.
        if (::bind(Listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(Listener, 8) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("cannot listen on the loopback address");
        Port = ntohs(address.sin_port);
        // The worker starts last, after Port and Target are set.
        Worker = std::thread([this] { Run(); });
    }
    // Stopping makes Run leave its loop within one 20 ms poll. Joining before closing Listener
    // keeps the worker from polling a closed descriptor.
    ~TRelay()
    {
        Stopping = true;
        Worker.join();
        ::close(Listener);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }
    void GoQuiet() { Quiet = true; }

private:
    void Run()
    {
        std::vector<std::pair<int, int>> pairs; // client, server
        while (!Stopping) {
            // Quiet is read once per round so the fds layout and the first index below agree even
            // if GoQuiet happens mid-round.
            const bool listening = !Quiet;
            std::vector<pollfd> fds;
            if (listening)
                fds.push_back({Listener, POLLIN, 0});
            for (const auto &[client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            // The 20 ms timeout makes sure Stopping and Quiet are seen again even when no traffic
            // arrives.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // The listener takes slot 0 only while it is polled, so pair i sits at first+2i
            // (client) and first+2i+1 (server). For example, while listening, pair 1 uses slots 3
            // and 4.
            const size_t first = listening ? 1 : 0;
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const auto [client, server] = pairs[i];
                // The && short-circuits, so once the client side has failed, its server side is
                // not read this round; either failure closes both ends.
                if (Pass(fds[first + 2 * i], client, server) &&
                    Pass(fds[first + 2 * i + 1], server, client)) {
                    kept.push_back(pairs[i]);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            // New pairs are added only after the copy loop, so the index arithmetic matches the
            // fds built at the top of the round.
            pairs.swap(kept);
            // Each accepted client is joined at once to a fresh connection to the real server;
            // failing to reach the server aborts the test run.
            if (listening && fds[0].revents) {
                const int client = ::accept(Listener, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::connect(server, reinterpret_cast<sockaddr *>(&Target), sizeof Target) != 0)
                    qFatal("the relay cannot reach the test server");
                pairs.emplace_back(client, server);
            }
        }
        for (const auto &[client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }
    // Copies what AFrom has for ATo; false when AFrom has closed.
    static bool Pass(const pollfd &AReady, int AFrom, int ATo)
    {
        // Nothing reported on this side this round, so the pair stays open.
        if (!AReady.revents)
            return true;
        char buffer[65536];
        const ssize_t size = ::read(AFrom, buffer, sizeof buffer);
        // A read of 0 (peer closed) or a short send counts as failure. MSG_NOSIGNAL makes sending
        // to a closed peer return an error instead of raising SIGPIPE.
        return size > 0 && ::send(ATo, buffer, size, MSG_NOSIGNAL) == size;
    }

    // Created in its initializer, so the socket exists before the constructor body binds it.
    const int Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Target{};
    int Port = 0;
    // Atomic because the test thread sets these flags while the worker thread reads them.
    std::atomic<bool> Quiet{false}, Stopping{false};
    std::thread Worker;
};

// All four blocks use one session, so the last block checks the session after the cancel in the
// second.
TEST_F(PostgresProcessTest, NoticesAroundResultsTrimmingAndCancel)
{
    KESTROVA_REQUIRE_POSTGRES(connectionString);
    db::TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open();
    const auto session = connection.NewSession();
    {
        TRecorder recorder;
        // Notices raised before and after the select must arrive as messages placed around the
        // grid.
        RunBatch(session,
                 "do $$ begin raise notice 'before'; end $$;"
                 "select 'ab   '::char(6) as c, null::varchar as v, null::int as n;"
                 "do $$ begin raise notice 'after'; end $$;",
                 recorder);
        ASSERT_EQ(recorder.Events.size(), 3) << recorder.Events.join(" | ").toStdString();
        EXPECT_TRUE(recorder.Events[0].startsWith("message: ") &&
                    recorder.Events[0].contains("before"));
        EXPECT_EQ(recorder.Events[1], "grid: 1 rows");
        EXPECT_TRUE(recorder.Events[2].startsWith("message: ") &&
                    recorder.Events[2].contains("after"));
        const TResultList &list = *recorder.Lists[0];
        // 'ab   ' as char(6) loses its trailing blanks, a null varchar becomes the empty text, and
        // a null int stays null.
        EXPECT_EQ(list.Value(0, 0).TextString(), "ab");
        EXPECT_EQ(list.Value(0, 1).TextString(), "");
        EXPECT_TRUE(list.Value(0, 2).IsNull());
    }
    {
        // Stop cancels the statement on the server instead of waiting for its end.
        TRecorder recorder;
        TProcess *process = nullptr;
        QElapsedTimer timer;
        // Stop is timed 300 ms after the start text. The timer starts at the Stop itself, so
        // elapsed measures only how long the cancel took.
        recorder.OnProgress = [&](const QString &AText) {
            if (AText == "Выполнение...")
                QTimer::singleShot(300, [&] {
                    timer.start();
                    process->Stop();
                });
        };
        // The server sends a statement's rows before the next one only past its send buffer.
        RunBatch(session, "select generate_series(1, 5000); select pg_sleep(30)", recorder,
                 &process);
        // Well under the 30 s of pg_sleep, so the statement was cancelled on the server instead of
        // waited out.
        EXPECT_LT(timer.elapsed(), 1500);
        ASSERT_EQ(recorder.Events.size(), 2);
        EXPECT_TRUE(recorder.Events[0].startsWith("grid: ")); // the rows that had arrived
        EXPECT_EQ(recorder.Events[1], "error: Выполнение прервано пользователем");
    }
    {
        // A notice that came with a failing statement is shown before its error.
        TRecorder recorder;
        RunBatch(session, "do $$ begin raise notice 'first'; raise exception 'boom'; end $$",
                 recorder);
        ASSERT_EQ(recorder.Events.size(), 2) << recorder.Events.join(" | ").toStdString();
        EXPECT_TRUE(recorder.Events[0].startsWith("message: ") &&
                    recorder.Events[0].contains("first"));
        EXPECT_TRUE(recorder.Events[1].startsWith("error: ") &&
                    recorder.Events[1].contains("boom"));
    }
    {
        // The session is still usable after a cancel.
        TRecorder recorder;
        RunBatch(session, "select 42", recorder);
        EXPECT_EQ(recorder.Events, (QStringList{"grid: 1 rows"}));
    }
}

// First learns the session's backend pid. At 20000 rows a separate connection then terminates that
// backend, and the run must end with an error that is not the user-stop text.
TEST_F(PostgresProcessTest, AServerThatGoesAwayMidFetchIsAnError)
{
    KESTROVA_REQUIRE_POSTGRES(connectionString);
    db::TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open();
    const auto session = connection.NewSession();
    TRecorder pid;
    RunBatch(session, "select pg_backend_pid()", pid);
    ASSERT_EQ(pid.Lists.size(), 1u);
    const int64_t backend = pid.Lists[0]->Value(0, 0).AsInt64();
    TRecorder recorder;
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Получено: 20000") {
            // A separate connection is used because the test's own session is busy fetching.
            db::TConnection killer;
            killer.SetConnectionString(connectionString);
            killer.Open();
            killer.NewSession()->Execute(
                QStringLiteral("select pg_terminate_backend(%1)").arg(backend));
        }
    };
    // A hundred million rows keeps the fetch going long enough for the kill to land mid-fetch.
    RunBatch(session, "select generate_series(1, 100000000) as i", recorder);
    ASSERT_EQ(recorder.Events.size(), 2) << recorder.Events.join(" | ").toStdString();
    EXPECT_TRUE(recorder.Events[0].startsWith("grid: "));
    EXPECT_TRUE(recorder.Events[1].startsWith("error: "));
    EXPECT_NE(recorder.Events[1], "error: Выполнение прервано пользователем");
}

TEST_F(PostgresProcessTest, StopsAgainstAServerThatDoesNotAnswerSendOneCancelAtATime)
{
    KESTROVA_REQUIRE_POSTGRES(connectionString);
    TRelay relay;
    db::TConnection connection;
    // connect_timeout is also the time limit of a cancel request.
    connection.SetConnectionString(
        QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=postgres;User ID=%2;"
                       "Password=%3;connect_timeout=2")
            .arg(relay.Address(), QString::fromUtf8(qgetenv("KESTROVA_TEST_PGUSER")),
                 QString::fromUtf8(qgetenv("KESTROVA_TEST_PGPASSWORD"))));
    connection.Open();
    const auto session = connection.NewSession();
    // Running a batch before GoQuiet makes the session connect while the relay still passes
    // connections on.
    TRecorder opened;
    RunBatch(session, "select 1", opened);
    relay.GoQuiet();

    TRecorder recorder;
    TProcess *process = nullptr;
    // From 200 ms after the start text, the stopper fires every 25 ms and calls Stop 40 times,
    // about one second of repeated stops.
    QTimer stopper;
    QElapsedTimer sinceFirstStop;
    int stops = 0, mostUnderWay = 0;
    qint64 allEndedAfter = -1;
    stopper.setInterval(25);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // process is checked because the progress callback clears it once the run is over.
        if (stops < 40 && process) {
            if (stops++ == 0)
                sinceFirstStop.start();
            process->Stop();
        }
        // Sampled on every tick. mostUnderWay staying at 1 shows the repeated Stops never had two
        // cancels going at once.
        const int underWay = db::PgCancelsUnderWay();
        mostUnderWay = std::max(mostUnderWay, underWay);
        // Records the first tick after the first Stop with no cancel under way. With
        // connect_timeout=2 that should be about 2 s, hence the 1900–2600 ms window below.
        if (underWay == 0 && stops > 0 && allEndedAfter < 0)
            allEndedAfter = sinceFirstStop.elapsed();
    });
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Выполнение...")
            QTimer::singleShot(200, &stopper, qOverload<>(&QTimer::start));
        // The empty progress text marks the end of the run, after which the thread object may be
        // deleted.
        if (AText.isEmpty())
            process = nullptr; // the run is over; the thread object goes soon
    };
    // The cancel cannot get through, so the statement runs to its end.
    RunBatch(session, "select pg_sleep(3.5)", recorder, &process);
    // Although the statement ran to its end, a run that was asked to stop still ends with the
    // interruption error.
    EXPECT_EQ(recorder.Events.last(), "error: Выполнение прервано пользователем");
    EXPECT_EQ(stops, 40);
    EXPECT_EQ(mostUnderWay, 1);
    EXPECT_GE(allEndedAfter, 1900);
    EXPECT_LT(allEndedAfter, 2600);
    // No cancel is left under way once the run has finished.
    EXPECT_EQ(db::PgCancelsUnderWay(), 0);
}

// Stop is called on the start text, before the session has opened. The create table must never
// run, and the pg_sleep must not be waited out.
TEST_F(PostgresProcessTest, AStopBeforeTheSessionOpensStopsTheBatchAsItStarts)
{
    KESTROVA_REQUIRE_POSTGRES(connectionString);
    db::TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open();
    TRecorder recorder;
    TProcess *process = nullptr;
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Выполнение...")
            process->Stop(); // the window's session has not opened yet
    };
    QElapsedTimer timer;
    timer.start();
    RunBatch(connection.NewSession(), "create table stopped_early(a int); select pg_sleep(30)",
             recorder, &process);
    EXPECT_LT(timer.elapsed(), 1500);
    // No grid or message, only the interruption error.
    EXPECT_EQ(recorder.Events, QStringList{"error: Выполнение прервано пользователем"});
    TRecorder check;
    // to_regclass gives null for a missing table, so true here means the create table never ran.
    RunBatch(connection.NewSession(), "select to_regclass('stopped_early') is null", check);
    ASSERT_EQ(check.Lists.size(), 1u);
    EXPECT_TRUE(check.Lists[0]->Value(0, 0).AsBoolean());
}
