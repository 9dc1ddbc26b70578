/*
 * Opens one libpq connection per session and keeps it in a TPgLink that this session shares with
 * the recordsets it returns. The constructor connects and sets the session's date and float
 * formats. Execute sends the whole batch but reads only its first result; NextRecordset on the
 * returned recordset reads the rest through the same link. OpenSchema first ends whatever batch is
 * still pending on the link, because the schema query runs on the same connection. TPgProvider
 * only creates such sessions.
 */
#include "pg_session.h"

#include "db/error.h"
#include "pg_connect.h"
#include "pg_editable.h"
#include "pg_recordset.h"
#include "pg_schema.h"

#include <vector>

namespace db
{

TPgSession::TPgSession(const TConnectionItems &AItems, const TCredentials &ACredentials)
{
    // The keyword and value vectors hold pointers into the byte arrays of parameters, which stays
    // alive until PQconnectdbParams has returned.
    const auto parameters = PgConnectParameters(AItems, ACredentials);
    std::vector<const char *> keywords, values;
    for (const auto &[keyword, value] : parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    // libpq reads both arrays up to the null keyword, so both need this terminator.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname off: a database name is only a name, never a second connection string.
    PGconn *conn = PQconnectdbParams(keywords.data(), values.data(), 0);
    // A null connection object means libpq could not even allocate one, so there is no error
    // message to read.
    if (!conn)
        throw TError(QStringLiteral("Out of memory while connecting to PostgreSQL."));
    // A failed connection still returns an object that needs PQfinish, so its message is copied
    // into a QString first.
    if (PQstatus(conn) != CONNECTION_OK) {
        QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw TError(message);
    }
    Link = std::make_shared<TPgLink>(conn);
    // Dates in ISO form are what the layer reads into typed values; floating-point
    // numbers in their exact shortest form also on servers before version 12.
    PQclear(PQexec(conn, "SET DateStyle = ISO; SET extra_float_digits = 3"));
    // Drops any notices gathered while connecting and running the SET commands, so that the first
    // step reports only its own messages.
    Link->Incoming.clear();
}

std::unique_ptr<TRecordset> TPgSession::Execute(const QString &ABatch)
{
    Link->Send(ABatch);
    // Only the first result is read here; the remaining statements of the batch are left on the
    // link for NextRecordset.
    PGresult *first = Link->NextResult();
    std::unique_ptr<TRecordset> recordset = TPgRecordset::FromResult(Link, first);
    // Runs after the first result has been read, so that notices which arrived with it are among
    // those published.
    Link->PublishMessages();
    return recordset;
}

std::unique_ptr<TRecordset> TPgSession::OpenSchema(TSchema ASchema,
                                                   const QVariantList &ARestrictions)
{
    Link->AbortBatch();
    Link->Incoming.clear();
    Link->CheckUsable();
    std::unique_ptr<TRecordset> rowset = PgOpenSchema(*Link, ASchema, ARestrictions);
    Link->PublishMessages();
    return rowset;
}

TEditableResult TPgSession::ExecuteEditable(const QString &AStatement)
{
    return PgExecuteEditable(Link, AStatement);
}

std::unique_ptr<TRecordset> TPgSession::ExecuteParams(const QString &ASql,
                                                      const std::vector<TParameter> &AParams,
                                                      int64_t &AChanged)
{
    return PgExecuteParams(*Link, ASql, AParams, AChanged);
}

TPostTransaction TPgSession::PostTransaction()
{
    return PgPostTransaction(*Link);
}

QStringList TPgProvider::Aliases() const
{
    return {QStringLiteral("Postgres")};
}

QString TPgProvider::Description() const
{
    // Integer division by 10000 keeps only the major release number from the version number that
    // PQlibVersion returns.
    return QStringLiteral("PostgreSQL server (libpq %1)").arg(PQlibVersion() / 10000);
}

std::unique_ptr<TBackendSession> TPgProvider::OpenSession(const TConnectionItems &AItems,
                                                          const TCredentials &ACredentials)
{
    // The session's constructor connects, so a connection failure throws its TError from here.
    return std::make_unique<TPgSession>(AItems, ACredentials);
}

} // namespace db
