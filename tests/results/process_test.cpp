#include "db/connection.h"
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
#include <gtest/gtest.h>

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
    void SetProgress(const QString &AText) override
    {
        Progress << AText;
        if (OnProgress)
            OnProgress(AText);
    }
    void PrintMsg(const QString &AMsg, bool AFlError) override
    {
        if (!AMsg.trimmed().isEmpty())
            Events << (AFlError ? "error: " : "message: ") + AMsg;
    }
    void AddResult(std::unique_ptr<TResultList> AList) override
    {
        Events << QStringLiteral("grid: %1 rows").arg(AList->RowCount());
        Lists.push_back(std::move(AList));
    }
    bool IsEmpty() const override { return Events.isEmpty(); }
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
    auto *process = new TProcess(ASession, ASQL, &ARecorder, &ARecorder);
    QPointer<TProcess> guard(process);
    if (AProcess)
        *AProcess = process;
    process->start();
    QDeadlineTimer deadline(60000);
    while (!ARecorder.Finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(ARecorder.Finished) << "the run did not end";
    // The thread deletes itself once its work function returns.
    while (guard && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(guard) << "the thread object was not released";
}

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
        for (int i = 0; i < c.Events.size(); ++i)
            EXPECT_TRUE(recorder.Events[i].startsWith(c.Events[i]))
                << recorder.Events[i].toStdString();
        EXPECT_EQ(recorder.Progress.first(), "Выполнение...");
        EXPECT_EQ(recorder.Progress.mid(recorder.Progress.size() - 2),
                  (QStringList{"Завершение...", ""}));
    }
    // Character values lose trailing blanks; their NULL is the empty text.
    TRecorder recorder;
    RunBatch(Session, "select s, x from t order by x", recorder);
    ASSERT_EQ(recorder.Lists.size(), 1u);
    EXPECT_EQ(recorder.Lists[0]->Value(0, 0).TextString(), "a");
    EXPECT_FALSE(recorder.Lists[0]->Value(1, 0).IsNull());
}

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

TEST_F(SqliteProcessTest, StopKeepsTheRowsFetchedSoFar)
{
    TRecorder recorder;
    TProcess *process = nullptr;
    recorder.OnProgress = [&](const QString &AText) {
        if (AText == "Получено: 20000")
            process->Stop();
    };
    QElapsedTimer timer;
    timer.start();
    RunBatch(Session,
             "with recursive n(i) as (select 1 union all select i + 1 from n) select i, 'x' from n",
             recorder, &process);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(recorder.Events.size(), 2);
    EXPECT_TRUE(recorder.Events[0].startsWith("grid: 2")) << recorder.Events[0].toStdString();
    EXPECT_GE(recorder.Lists[0]->RowCount(), 20000u);
    EXPECT_EQ(recorder.Events[1], "error: Выполнение прервано пользователем");
}

TEST_F(SqliteProcessTest, AStopBeforeTheStatementStartsStillStopsIt)
{
    // No row ever comes: only a cancel ends it, even one asked for while the session
    // was still opening.
    auto *recorder = new TRecorder;
    auto *process = new TProcess(Connection.NewSession(),
                                 "with recursive c(x) as (select 1 union all select x + 1 "
                                 "from c) select count(*) from c",
                                 recorder, recorder);
    process->start();
    process->Stop();
    QDeadlineTimer deadline(10000);
    while (!recorder->Finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(recorder->Finished);
    EXPECT_EQ(recorder->Events.last(), "error: Выполнение прервано пользователем");
    delete recorder;
}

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

TEST_F(SqliteProcessTest, ARunWhoseWindowIsGoneEndsQuietly)
{
    auto *recorder = new TRecorder;
    auto *process = new TProcess(Session,
                                 "with recursive n(i) as (select 1 union all select i + 1 "
                                 "from n) select i from n",
                                 recorder, recorder);
    QPointer<TProcess> guard(process);
    process->start();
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

class PostgresProcessTest : public ::testing::Test
{
};

TEST_F(PostgresProcessTest, NoticesAroundResultsTrimmingAndCancel)
{
    KESTROVA_REQUIRE_POSTGRES(connectionString);
    db::TConnection connection;
    connection.SetConnectionString(connectionString);
    connection.Open();
    const auto session = connection.NewSession();
    {
        TRecorder recorder;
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
        EXPECT_EQ(list.Value(0, 0).TextString(), "ab");
        EXPECT_EQ(list.Value(0, 1).TextString(), "");
        EXPECT_TRUE(list.Value(0, 2).IsNull());
    }
    {
        // Stop cancels the statement on the server instead of waiting for its end.
        TRecorder recorder;
        TProcess *process = nullptr;
        QElapsedTimer timer;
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
            db::TConnection killer;
            killer.SetConnectionString(connectionString);
            killer.Open();
            killer.NewSession()->Execute(
                QStringLiteral("select pg_terminate_backend(%1)").arg(backend));
        }
    };
    RunBatch(session, "select generate_series(1, 100000000) as i", recorder);
    ASSERT_EQ(recorder.Events.size(), 2) << recorder.Events.join(" | ").toStdString();
    EXPECT_TRUE(recorder.Events[0].startsWith("grid: "));
    EXPECT_TRUE(recorder.Events[1].startsWith("error: "));
    EXPECT_NE(recorder.Events[1], "error: Выполнение прервано пользователем");
}
