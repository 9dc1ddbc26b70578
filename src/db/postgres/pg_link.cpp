#include "pg_link.h"

#include "db/error.h"

namespace db
{

namespace
{

QString Trimmed(const char *AText)
{
    QString text = QString::fromUtf8(AText);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

TPgLink::TPgLink(PGconn *AConn) : Connection(AConn), Cancels(AConn)
{
    PQsetNoticeProcessor(Connection, &TPgLink::NoticeProcessor, this);
}

TPgLink::~TPgLink()
{
    PQfinish(Connection);
}

void TPgLink::NoticeProcessor(void *AArg, const char *AMessage)
{
    // Formatted as psql shows it: "NOTICE:  text", with DETAIL and HINT lines.
    static_cast<TPgLink *>(AArg)->Incoming.append(Trimmed(AMessage));
}

void TPgLink::NoteConnectionState()
{
    if (PQstatus(Connection) == CONNECTION_BAD)
        Broken = true;
}

void TPgLink::PublishMessages()
{
    Shown = Incoming;
    Incoming.clear();
}

void TPgLink::Send(const QString &ABatch)
{
    AbortBatch();
    Incoming.clear();
    CheckUsable();
    if (PQstatus(Connection) == CONNECTION_BAD) {
        Broken = true;
        FailConnection();
    }
    Cancels.WaitIdle();
    if (!PQsendQuery(Connection, ABatch.toUtf8().constData())) {
        NoteConnectionState();
        FailConnection();
    }
    Running = true;
    // Rows arrive one by one, so that memory holds only what the caller fetched and
    // a stop between rows takes effect at once.
    PQsetSingleRowMode(Connection);
    Cancels.QueryStarted();
}

PGresult *TPgLink::Exec(const char *ASql, int ACount, const char *const *AValues)
{
    return Await([&] {
        return PQsendQueryParams(Connection, ASql, ACount, nullptr, AValues, nullptr, nullptr, 0);
    });
}

PGresult *TPgLink::NextResult()
{
    if (!Running)
        return nullptr;
    PGresult *result = PQgetResult(Connection);
    if (!result) {
        Running = false;
        Reader = nullptr;
        Cancels.QueryEnded();
        NoteConnectionState();
        return nullptr;
    }
    if (IsError(result))
        NoteConnectionState();
    // COPY ... FROM STDIN has no data to read here; COPY ... TO STDOUT is read and
    // dropped so that the batch can go on.
    if (PQresultStatus(result) == PGRES_COPY_IN) {
        PQclear(result);
        PQputCopyEnd(Connection, "COPY FROM STDIN is not supported here: load a server-side "
                                 "file or use INSERT statements");
        return NextResult();
    }
    if (PQresultStatus(result) == PGRES_COPY_OUT) {
        PQclear(result);
        char *line = nullptr;
        while (PQgetCopyData(Connection, &line, 0) > 0)
            PQfreemem(line);
        Incoming.append(QStringLiteral("COPY TO STDOUT output is not shown here."));
        return NextResult();
    }
    return result;
}

void TPgLink::FinishBatch()
{
    while (PGresult *result = NextResult())
        PQclear(result);
}

void TPgLink::AbortBatch()
{
    if (!Running)
        return;
    // What has arrived is read first: a batch that the server has finished already
    // needs no cancel.
    if (PQconsumeInput(Connection))
        while (Running && !PQisBusy(Connection))
            PQclear(NextResult());
    if (Running && !Broken)
        Cancels.Interrupt();
    FinishBatch();
    Reader = nullptr;
}

void TPgLink::CheckUsable() const
{
    if (Abandoned)
        throw TError(QStringLiteral("The session was closed."));
}

bool TPgLink::IsError(const PGresult *AResult)
{
    const ExecStatusType status = PQresultStatus(AResult);
    return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
}

void TPgLink::Fail(PGresult *AResult)
{
    QString message = Trimmed(PQresultErrorMessage(AResult));
    PQclear(AResult);
    FinishBatch();
    if (message.isEmpty())
        message = Trimmed(PQerrorMessage(Connection));
    PublishMessages();
    throw TError(message);
}

void TPgLink::FailConnection()
{
    const QString message = Trimmed(PQerrorMessage(Connection));
    PublishMessages();
    throw TError(message.isEmpty() ? QStringLiteral("The connection to the server was lost.")
                                   : message);
}

void TPgLink::Abandon()
{
    Abandoned = true;
    Cancels.Request();
}

} // namespace db
