/*
 * Reads the PostgreSQL test server's settings from the KESTROVA_TEST_PG* environment variables and
 * probes it through libpq before turning them into a connection string; an unset host means no
 * server.
 */
#include "test_env.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace testenv {

QString PostgresConnectionString()
{
    const QByteArray host = qgetenv("KESTROVA_TEST_PGHOST");
    if (host.isEmpty())
        return {};
    const QByteArray port = qgetenv("KESTROVA_TEST_PGPORT");
    const QByteArray user = qgetenv("KESTROVA_TEST_PGUSER");
    const QByteArray password = qgetenv("KESTROVA_TEST_PGPASSWORD");
    const QByteArray database = qgetenv("KESTROVA_TEST_PGDATABASE");
    // The probe uses libpq's single-quoted key=value form, and connect_timeout=5 keeps a silent
    // server from hanging the test.
    const QByteArray check = "host='" + host + "' port='" + port + "' user='" + user +
                             "' password='" + password + "' dbname='" + database +
                             "' connect_timeout=5";
    PGconn *conn = PQconnectdb(check.constData());
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    // Copied before PQfinish, which frees the connection that owns this message.
    const QString error = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    if (!ok) {
        // Failing here while returning empty lets KESTROVA_REQUIRE_POSTGRES tell a broken set-up
        // from an absent server.
        ADD_FAILURE() << "the PostgreSQL test server announced by ./test does not answer: "
                      << error.toStdString();
        return {};
    }
    return QStringLiteral(
               "Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3;User ID=%4;Password=%5")
        .arg(QString::fromUtf8(host), QString::fromUtf8(port), QString::fromUtf8(database),
             QString::fromUtf8(user), QString::fromUtf8(password));
}

} // namespace testenv
