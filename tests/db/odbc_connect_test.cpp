/*
 * Tests how connection items become ODBC connect strings and reach real drivers, all through the
 * layer's public calls. The pure parts (keyword mapping, brace quoting, driver traits, statement
 * splitting) run everywhere; the driver-list, timeout and sign-in tests skip without the drivers
 * and servers that ./test registers and starts. Keywords runs the item parser and the mapping
 * together so each case reads as item string in, connect string out. TSilentListener gives a port
 * that accepts TCP connections but never answers a login, and ErrorOf turns a thrown TError into
 * its message for matching.
 */
#include "db/connection.h"
#include "db/odbc/odbc_connect.h"
#include "db/odbc/odbc_drivers.h"
#include "db/odbc/odbc_split.h"
#include "odbc_fixture.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace db;

namespace
{

// The last argument is the driver name used when the items name none: the FreeTds cases without a
// Driver item come out as DRIVER={FreeTDS}, while "Driver=My TDS" wins over it.
QString Keywords(TOdbcFlavour AFlavour, const QString &AItems, const TCredentials &ACredentials = {})
{
    return OdbcConnectString(OdbcKeywords(AFlavour, TConnectionItems::Parse(AItems), ACredentials,
                                          QStringLiteral("FreeTDS")));
}

// A port on the loopback address that takes connections and never says a word: the
// kernel completes the handshake from the listen backlog.
struct TSilentListener {
    // Created at member initialisation; if socket() fails it holds -1, bind fails in turn and Port
    // stays 0, which the timeout test asserts against.
    int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 Port = 0;
    TSilentListener()
    {
        // Port zero in the zeroed address lets the kernel pick a free port, and getsockname reads
        // the chosen one back afterwards.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(Socket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::listen(Socket, 8) == 0 &&
            ::getsockname(Socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            Port = ntohs(address.sin_port);
    }
    ~TSilentListener() { Close(); }
    // Setting -1 after closing makes a second Close, such as the destructor after an explicit
    // Close, a no-op.
    void Close()
    {
        if (Socket >= 0)
            ::close(Socket);
        Socket = -1;
    }
};

// Only TError is caught; any other exception leaves the test. "<no error>" marks that the action
// returned normally.
QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const TError &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(OdbcConnect, ItemsBecomeOdbcKeywords)
{
    struct TCase {
        TOdbcFlavour Flavour;
        const char *Items;
        const char *Expected;
    };
    // Data Source maps to DSN for AnyDriver but to SERVER for FreeTds; Initial Catalog becomes
    // DATABASE; unknown items such as Server, Port and TDS_Version pass under their own names. In
    // the third case Integrated Security=SSPI drops UID and PWD for Trusted_Connection=yes, and
    // the three timeout and security items vanish from the string.
    const TCase cases[] = {
        {TOdbcFlavour::AnyDriver, "Provider=MSDASQL;Data Source=Sales;User ID=ann;Password=pw",
         "DSN=Sales;UID=ann;PWD=pw"},
        {TOdbcFlavour::AnyDriver,
         "Provider=ODBC;Driver=MariaDB Unicode;Server=db1;Port=3307;Initial Catalog=shop",
         "DRIVER={MariaDB Unicode};Server=db1;Port=3307;DATABASE=shop"},
        {TOdbcFlavour::AnyDriver,
         "Provider=MSDASQL;Data Source=Sales;User ID=ann;Password=pw;Integrated Security=SSPI;"
         "Persist Security Info=False;Connect Timeout=3;Command Timeout=9",
         "DSN=Sales;Trusted_Connection=yes"},
        {TOdbcFlavour::FreeTds,
         "Provider=SQLOLEDB;Data Source=srv\\INST;Initial Catalog=Northwind;User ID=sa;"
         "Password=x;Application Name=Kestrova;TDS_Version=7.4",
         "DRIVER={FreeTDS};SERVER=srv\\INST;DATABASE=Northwind;UID=sa;PWD=x;APP=Kestrova;"
         "TDS_Version=7.4"},
        {TOdbcFlavour::FreeTds, "Provider=SQLOLEDB;Data Source=10.0.0.5,1433;Integrated Security=SSPI",
         "DRIVER={FreeTDS};SERVER=10.0.0.5,1433;Trusted_Connection=yes"},
        {TOdbcFlavour::FreeTds, "Provider=MSOLEDBSQL;Driver=My TDS;Data Source=h",
         "DRIVER={My TDS};SERVER=h"},
        {TOdbcFlavour::AnyDriver, "Driver={PostgreSQL Unicode};Server=h",
         "DRIVER={PostgreSQL Unicode};Server=h"},
    };
    for (const TCase &each : cases)
        EXPECT_EQ(Keywords(each.Flavour, QString::fromUtf8(each.Items)), QString::fromUtf8(each.Expected))
            << each.Items;

    // Credentials given at login replace those of the string.
    TCredentials login;
    // Given must be set, or the login's user and password are not used.
    login.Given = true;
    login.User = QStringLiteral("bob");
    login.Password = QStringLiteral("s");
    EXPECT_EQ(Keywords(TOdbcFlavour::AnyDriver, "Data Source=D;User ID=ann;Password=pw", login),
              "DSN=D;UID=bob;PWD=s");
}

TEST(OdbcConnect, ValuesThatCouldEndTheirItemAreBraced)
{
    TCredentials login;
    login.Given = true;
    login.User = QStringLiteral("u");
    login.Password = QStringLiteral("a;b}c{d\"e");
    // A value with ';', '{' or '}' is wrapped in braces and each '}' inside is doubled: a;b}c{d"e
    // becomes {a;b}}c{d"e}.
    EXPECT_EQ(Keywords(TOdbcFlavour::AnyDriver, "Data Source=D", login),
              "DSN=D;UID=u;PWD={a;b}}c{d\"e}");
    // A value smuggling another item stays one value.
    EXPECT_EQ(Keywords(TOdbcFlavour::AnyDriver, "Data Source=D;Password=\"x;DSN=evil\""),
              "DSN=D;PWD={x;DSN=evil}");
    // Quotes around an item's value are removed, and the leading and trailing blanks they kept are
    // preserved by bracing.
    EXPECT_EQ(Keywords(TOdbcFlavour::AnyDriver, "Data Source=D;Password=' spaced '"), "DSN=D;PWD={ spaced }");
    // A name that ODBC cannot carry is refused, naming it.
    EXPECT_TRUE(ErrorOf([] { Keywords(TOdbcFlavour::AnyDriver, "Data Source=D;a{b=1"); })
                    .contains("\"a{b\""));
    // An Integrated Security value the mapping does not accept raises an error that quotes the
    // value.
    EXPECT_TRUE(ErrorOf([] { Keywords(TOdbcFlavour::AnyDriver, "Integrated Security=maybe"); })
                    .contains("maybe"));
}

TEST(OdbcConnect, DriversAreKnownByTheirLibrary)
{
    // A known library decides its traits whatever the second argument says; the name is recognised
    // with or without the lib prefix.
    EXPECT_FALSE(OdbcDriverTraits("libsqlite3odbc.so", true).WholeBatch);
    EXPECT_TRUE(OdbcDriverTraits("sqlite3odbc.so", false).Utf8Char);
    EXPECT_TRUE(OdbcDriverTraits("libmaodbc.so", false).MultiStatementOption);
    EXPECT_TRUE(OdbcDriverTraits("psqlodbcw.so", false).WholeBatch);
    EXPECT_TRUE(OdbcDriverTraits("libtdsodbc.so", false).WholeBatch);
    // Drivers the layer does not know say themselves whether they return several results.
    EXPECT_TRUE(OdbcDriverTraits("libother.so", true).WholeBatch);
    EXPECT_FALSE(OdbcDriverTraits("libother.so", false).WholeBatch);
    // The given number gains the bit 67108864 and keeps its others: "" counts as 0, "3" becomes
    // 67108867, and a number already holding the bit is unchanged.
    EXPECT_EQ(WithMultiStatements(""), "67108864");
    EXPECT_EQ(WithMultiStatements("3"), "67108867");
    EXPECT_EQ(WithMultiStatements("67108864"), "67108864");
}

TEST(OdbcConnect, BatchesSplitTheWaySqliteReadsThem)
{
    struct TCase {
        const char *Batch;
        QStringList Statements;
    };
    // Each statement keeps its own terminating semicolon and the last may have none; empty
    // statements and comment-only text yield nothing; semicolons inside quotes, comments and a
    // trigger's BEGIN...END body do not split.
    const TCase cases[] = {
        {"select 1; select 2", {"select 1;", "select 2"}},
        {"select 'a;b'; select \"c;\" from t;", {"select 'a;b';", "select \"c;\" from t;"}},
        {"-- only; a comment\n;  ;\n/* and ; this */", {}},
        {"select 1 -- x;y\n; select 2", {"select 1 -- x;y\n;", "select 2"}},
        {"create trigger tr after insert on t begin insert into u values(1); delete from v; end; "
         "select 3",
         {"create trigger tr after insert on t begin insert into u values(1); delete from v; end;",
          "select 3"}},
        {"", {}},
    };
    for (const TCase &each : cases)
        EXPECT_EQ(OdbcSplitStatements(QString::fromUtf8(each.Batch)), each.Statements) << each.Batch;
}

TEST(OdbcConnect, MissingDriversAndDataSourcesAreNamedWithWhatIsInstalled)
{
    if (odbctest::Env("KESTROVA_TEST_ODBC").isEmpty())
        GTEST_SKIP() << "needs the ODBC drivers that ./test registers";
    QStringList names;
    for (const TOdbcDriver &driver : OdbcDrivers())
        names << driver.Name;
    EXPECT_TRUE(names.contains("PostgreSQL Unicode") && names.contains("MariaDB Unicode") &&
                names.contains("SQLite3") && names.contains("FreeTDS"))
        << names.join(", ").toStdString();
    EXPECT_TRUE(OdbcDriverLibrary("MariaDB Unicode").contains("maodbc"));
    // No data source is registered, so the "Nowhere" lookup below must fail.
    EXPECT_TRUE(OdbcDataSources().empty());

    // Each failure quotes the name it could not find and lists the installed drivers, so a user
    // sees what to pick instead.
    const QString driver = ErrorOf([] { odbctest::Open("Provider=MSDASQL;Driver=NoSuch;Server=x"); });
    EXPECT_TRUE(driver.contains("\"NoSuch\"") && driver.contains("MariaDB Unicode")) << driver.toStdString();
    const QString dsn = ErrorOf([] { odbctest::Open("Provider=ODBC;Data Source=Nowhere"); });
    EXPECT_TRUE(dsn.contains("\"Nowhere\"") && dsn.contains("PostgreSQL Unicode")) << dsn.toStdString();
    // With neither Driver nor Data Source the error asks for a Data Source and still lists the
    // drivers.
    const QString none = ErrorOf([] { odbctest::Open("Provider=ODBC;User ID=x"); });
    EXPECT_TRUE(none.contains("Data Source") && none.contains("SQLite3")) << none.toStdString();
}

TEST(OdbcConnect, AServerThatDoesNotAnswerEndsWithinTheConnectTimeout)
{
    if (odbctest::Env("KESTROVA_TEST_ODBC").isEmpty())
        GTEST_SKIP() << "needs the FreeTDS driver that ./test registers";
    // SQL Server cannot run here: a listener that accepts and never answers stands in,
    // so the FreeTDS provider is exercised up to the driver's login.
    TSilentListener silent;
    // Zero means the listener could not be set up, and the test would be meaningless.
    ASSERT_NE(silent.Port, 0);
    QElapsedTimer timer;
    timer.start();
    // The TCP handshake succeeds but the login never gets a reply, so only the driver's 2-second
    // timeout can end the attempt; the 20000 ms bound leaves room for driver retries.
    const QString message = ErrorOf([&] {
        db::FindProvider("SQLOLEDB")
            ->OpenSession(TConnectionItems::Parse(QStringLiteral("Provider=SQLOLEDB;Data Source="
                                                                 "127.0.0.1,%1;User ID=sa;"
                                                                 "Password=x;Connect Timeout=2")
                                                      .arg(silent.Port)),
                          {});
    });
    // Both must hold: something was thrown, and it carries a message.
    EXPECT_NE(message, "<no error>");
    EXPECT_FALSE(message.isEmpty());
    EXPECT_LT(timer.elapsed(), 20000) << message.toStdString();

    // A closed port is refused at once, with the driver's reason.
    const quint16 port = silent.Port;
    // After Close nothing listens on the port, so the connect is refused rather than timed out;
    // this provider is picked by name without a Provider item.
    silent.Close();
    const QString refused = ErrorOf([&] {
        db::FindProvider("MSOLEDBSQL")
            ->OpenSession(TConnectionItems::Parse(
                              QStringLiteral("Data Source=127.0.0.1,%1;Connect Timeout=2").arg(port)),
                          {});
    });
    EXPECT_NE(refused, "<no error>");
}

// The password travels braced: the server accepts it as it is.
TEST(OdbcConnect, PasswordsWithSeparatorsAndBracesSignIn)
{
    // GTEST_SKIP returns from the whole test, so a missing PostgreSQL set-up skips the MariaDB
    // round too.
    for (const odbctest::TTarget target : {odbctest::Postgres, odbctest::MariaDb}) {
        const QString conn = odbctest::ConnectionString(target);
        if (conn.isEmpty())
            GTEST_SKIP() << "needs ./test";
        const QString password = QStringLiteral("p;w}d{x\"y'z");
        auto admin = odbctest::Open(conn);
        // Inside the SQL literal the single quote is doubled, so the server stores exactly the
        // same characters as password.
        if (target == odbctest::Postgres)
            odbctest::Exec(*admin, "DROP ROLE IF EXISTS odbc_braced; CREATE ROLE odbc_braced LOGIN "
                                  "PASSWORD 'p;w}d{x\"y''z'");
        else
            odbctest::Exec(*admin, "DROP USER IF EXISTS 'odbc_braced'@'127.0.0.1'; CREATE USER "
                                  "'odbc_braced'@'127.0.0.1' IDENTIFIED BY 'p;w}d{x\"y''z'; GRANT "
                                  "SELECT ON *.* TO 'odbc_braced'@'127.0.0.1'");
        TCredentials login;
        login.Given = true;
        login.User = QStringLiteral("odbc_braced");
        login.Password = password;
        // The login's credentials replace the User ID and Password of the admin connection string.
        auto session = db::FindProvider("MSDASQL")->OpenSession(TConnectionItems::Parse(conn), login);
        EXPECT_EQ(odbctest::Column(*session, "SELECT 7"), QStringList{"7"}) << odbctest::TargetName(target);
        // Dropping the final character gives a wrong password that must be rejected, proving the
        // first sign-in did not succeed by ignoring it.
        login.Password = password.chopped(1);
        EXPECT_THROW(db::FindProvider("MSDASQL")->OpenSession(TConnectionItems::Parse(conn), login),
                     TError);
    }
}
