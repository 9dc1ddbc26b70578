/*
 * Checks how a PostgreSQL connection string becomes a libpq session: which items are accepted and
 * passed on, and how server and libpq errors arrive in the thrown TError. It also checks how
 * Integrated Security values and credentials given to the open decide who signs in, and how Data
 * Source splits into host and port. Tcp builds strings from the KESTROVA_TEST_PG* environment
 * variables, and OpenError turns an open into its error text. The last test calls
 * PgConnectParameters directly and needs no server.
 */
#include "db/connection.h"
#include "db/integrated_security.h"
#include "db/postgres/pg_connect.h"
#include "postgres_fixture.h"

#include <pwd.h>
#include <unistd.h>

namespace
{

// An unset variable reads as empty text, leaving an empty field in the string rather than failing
// here.
QString Env(const char *AName)
{
    return QString::fromUtf8(qgetenv(AName));
}

// The test server over TCP with the given extra items (the test user's password included).
QString Tcp(const QString &AExtra)
{
    // AExtra comes last, and the failure tests rely on its items, such as Password=wrong,
    // overriding the earlier ones.
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;User ID=%3;Password=%4;%5")
        .arg(Env("KESTROVA_TEST_PGHOST"), Env("KESTROVA_TEST_PGPORT"), Env("KESTROVA_TEST_PGUSER"),
             Env("KESTROVA_TEST_PGPASSWORD"), AExtra);
}

// Returns the TError message, or "connected" when the open succeeds. The opened session is
// discarded at once, and other exception types propagate.
QString OpenError(const QString &AConnectionString, const db::TCredentials &ACredentials = {})
{
    try {
        db::FindProvider("PostgreSQL")
            ->OpenSession(db::TConnectionItems::Parse(AConnectionString), ACredentials);
    } catch (const db::TError &error) {
        return error.Message();
    }
    return "connected";
}

} // namespace

TEST(PostgresConnect, ItemsMapToLibpqAndUnknownOnesAreNamed)
{
    KESTROVA_REQUIRE_POSTGRES(server);
    auto session = pgtest::Open(Tcp("Initial Catalog=postgres"));
    // With no Application Name item, application_name defaults to Kestrova; Initial Catalog
    // selects the database.
    EXPECT_EQ(pgtest::Column(*session, "SELECT current_setting('application_name') || ' ' || "
                                       "current_database() || ' ' || current_user"),
              QStringList{"Kestrova postgres " + Env("KESTROVA_TEST_PGUSER")});

    // libpq's own keywords pass through, in any letter case.
    session = pgtest::Open(Tcp("sslmode=disable;Application_Name=Mine;connect_timeout=3"));
    EXPECT_EQ(pgtest::Column(*session, "SELECT current_setting('application_name')"),
              QStringList{"Mine"});

    // Each string must fail, with a message naming the unknown key, the non-numeric port, or the
    // unrecognised Integrated Security value.
    const std::pair<QString, QString> refused[] = {
        {Tcp("Frobnicate=1"), "\"Frobnicate\" is not known"},
        {"Provider=PostgreSQL;Data Source=127.0.0.1:http", "is not a port number"},
        {Tcp("Integrated Security=maybe"), "Integrated Security=maybe"},
    };
    // The streamed OpenError runs only when the expectation fails, so each string is opened once
    // when it passes.
    for (const auto &[string, message] : refused)
        EXPECT_TRUE(OpenError(string).contains(message)) << OpenError(string).toStdString();
}

TEST(PostgresConnect, ServerAndLibpqMessagesReachTheUserUnchanged)
{
    KESTROVA_REQUIRE_POSTGRES(server);
    const QString user = Env("KESTROVA_TEST_PGUSER");
    // Loopback port 1 is expected to refuse, and the .invalid domain never resolves, so those two
    // cases bring libpq's own messages rather than the server's.
    const std::pair<QString, QString> failures[] = {
        {Tcp("Password=wrong"), "password authentication failed for user \"" + user + "\""},
        {Tcp("Initial Catalog=kestrova_no_such_db"),
         "database \"kestrova_no_such_db\" does not exist"},
        {"Provider=PostgreSQL;Data Source=127.0.0.1:1;User ID=x", "Connection refused"},
        {"Provider=PostgreSQL;Data Source=no-such-host.invalid;User ID=x",
         "could not translate host name"},
    };
    for (const auto &[string, message] : failures)
        EXPECT_TRUE(OpenError(string).contains(message)) << OpenError(string).toStdString();

    // Credentials given to the open replace those of the string, both ways.
    EXPECT_EQ(OpenError(Tcp("Password=wrong"), {true, user, Env("KESTROVA_TEST_PGPASSWORD")}),
              "connected");
    // The given wrong password wins over the correct one in the string, so authentication fails.
    EXPECT_TRUE(OpenError(Tcp(""), {true, user, "wrong"}).contains("password authentication"));
}

TEST(PostgresConnect, IntegratedSecurityHasOneMeaningAndGivenCredentialsAlwaysCount)
{
    KESTROVA_REQUIRE_POSTGRES(server);
    const QString socket = Env("KESTROVA_TEST_PGSOCKET");
    if (socket.isEmpty())
        GTEST_SKIP() << "the test server announced no socket folder";
    // The effective user's account name, which peer sign-in on the socket maps to.
    const QString osUser = QString::fromUtf8(getpwuid(geteuid())->pw_name);
    const QString admin = Env("KESTROVA_TEST_PGUSER");
    const QString throughSocket =
        QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=postgres;")
            .arg(socket, Env("KESTROVA_TEST_PGPORT"));
    // Who the connection signs in as, or the error.
    const auto signIn = [&](const QString &AString, bool AGiven) -> QString {
        // A fresh TConnection per call, opened with the admin's user and password when AGiven; the
        // result is current_user, or the error text prefixed with "error: ".
        db::TConnection connection;
        connection.SetConnectionString(AString);
        try {
            if (AGiven)
                connection.Open(admin, Env("KESTROVA_TEST_PGPASSWORD"));
            else
                connection.Open();
            return connection.NewSession()->Execute("SELECT current_user")->Value(0).TextString();
        } catch (const db::TError &error) {
            return "error: " + error.Message();
        }
    };
    enum TMeaning { Integrated, Password, Refused };
    // Matching ignores letter case, and empty or blank values count as not integrated; "maybe"
    // stands for any unrecognised value.
    const std::pair<QString, TMeaning> cases[] = {
        {"SSPI", Integrated}, {"sspi", Integrated}, {"true", Integrated},
        {"Yes", Integrated},  {"false", Password},  {"no", Password},
        {"", Password},       {" ", Password},      {"maybe", Refused},
    };
    for (const auto &[value, meaning] : cases) {
        SCOPED_TRACE(value.toStdString());
        const QString item = "Integrated Security=" + value;
        // The string's user does not exist and its password is wrong, so any success has to come
        // from peer sign-in or from the given credentials.
        const QString wrongUser = "User ID=kestrova_nobody;Password=wrong;" + item;
        // Without credentials, through the socket folder, where only peer sign-in is
        // allowed: the operating-system user when integrated, otherwise the string's own
        // user, whom the server refuses.
        const QString bySocket = signIn(throughSocket + wrongUser, false);
        // With credentials, over TCP, where only passwords are taken: always the given user.
        const QString byTcp = signIn(Tcp("Initial Catalog=postgres;" + wrongUser), true);
        switch (meaning) {
        case Integrated:
            EXPECT_TRUE(db::IsIntegratedSecurity(db::TConnectionItems::Parse(item)));
            EXPECT_EQ(bySocket.toStdString(), osUser.toStdString());
            EXPECT_EQ(byTcp.toStdString(), admin.toStdString());
            break;
        case Password:
            EXPECT_FALSE(db::IsIntegratedSecurity(db::TConnectionItems::Parse(item)));
            EXPECT_TRUE(bySocket.startsWith("error: ") && bySocket.contains("kestrova_nobody"))
                << bySocket.toStdString();
            EXPECT_EQ(byTcp.toStdString(), admin.toStdString());
            break;
        case Refused:
            // A refused value throws from IsIntegratedSecurity and from both opens, and each
            // message quotes the item.
            EXPECT_THROW(db::IsIntegratedSecurity(db::TConnectionItems::Parse(item)), db::TError);
            EXPECT_TRUE(bySocket.contains("Integrated Security=maybe")) << bySocket.toStdString();
            EXPECT_TRUE(byTcp.contains("Integrated Security=maybe")) << byTcp.toStdString();
            break;
        }
    }
}

TEST(PostgresConnect, DataSourceFormsMapToHostAndPort)
{
    // A bracketed IPv6 address loses its brackets, and an unbracketed one keeps its colons and
    // gets no port. A socket path with a trailing :number splits off the port. A comma list is
    // trimmed and split per host, and a host without a port leaves an empty slot, as in ",5433".
    const std::tuple<QString, QString, QString> cases[] = {
        {"db.example.org", "db.example.org", ""},
        {"db.example.org:6543", "db.example.org", "6543"},
        {"[::1]:6543", "::1", "6543"},
        {"fe80::1", "fe80::1", ""},
        {"/run/postgresql", "/run/postgresql", ""},
        {"/tmp/pg sockets:5433", "/tmp/pg sockets", "5433"},
        {"a:5432, b:5433", "a,b", "5432,5433"},
        {"primary,standby:5433", "primary,standby", ",5433"},
    };
    for (const auto &[source, host, port] : cases) {
        const auto parameters = db::PgConnectParameters(
            db::TConnectionItems::Parse("Provider=PostgreSQL;Data Source=" + source), {});
        // map.value gives empty text for an absent keyword, so an expected empty port is met
        // whether the keyword is missing or empty.
        QMap<QString, QString> map;
        for (const auto &[keyword, value] : parameters)
            map.insert(QString::fromUtf8(keyword), QString::fromUtf8(value));
        EXPECT_EQ(map.value("host"), host) << source.toStdString();
        EXPECT_EQ(map.value("port"), port) << source.toStdString();
        // These two defaults are expected in every case, whatever the Data Source.
        EXPECT_EQ(map.value("application_name"), "Kestrova");
        EXPECT_EQ(map.value("connect_timeout"), "15");
    }
}
