// The status bar's description of a connection.
#include "connections/status_info.h"

#include <gtest/gtest.h>

namespace
{

// One row of the table: the connection's name, its connection string, the login, and the full text
// the status bar is expected to show.
struct TCase {
    const char *Name;
    const char *String;
    const char *Login;
    const char *Expected;
};

TEST(StatusInfo, TextsForConnectionStrings)
{
    // The SQLite expectation below embeds this description, so it must be non-empty for that
    // comparison to test anything.
    const QString sqlite = ProviderDescription(QStringLiteral("SQLite"));
    ASSERT_FALSE(sqlite.isEmpty());
    // Empty strings give only the name and a colon; Data Source reads as Server and Initial
    // Catalog as Database; an exact SSPI value replaces the user, while a lowercase one does not.
    const TCase cases[] = {
        {"n", "", "", "n:"},
        {"<не указано>", "", "", "<не указано>:"},
        {"prod", "Provider=Nope;Data Source=srv;Initial Catalog=db", "bob",
         "prod: Provider=\"Nope\"; Server=\"srv\"; Database=\"db\"; User=\"bob\""},
        {"w", "Data Source=srv;Integrated Security=SSPI", "bob",
         "w: Server=\"srv\"; Security=\"SSPI\""},
        {"w", "Data Source=srv;Integrated Security=sspi", "bob", "w: Server=\"srv\"; User=\"bob\""},
        {"p", "Initial Catalog=db", "", "p: Database=\"db\""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(StatusInfoText(QString::fromUtf8(c.Name), QString::fromUtf8(c.String),
                                 QString::fromUtf8(c.Login)),
                  QString::fromUtf8(c.Expected))
            << c.String;
    // A known provider gets its description in parentheses after its name.
    EXPECT_EQ(
        StatusInfoText(QStringLiteral("d"), QStringLiteral("Provider=sqlite;Data Source=a.db"), {}),
        QStringLiteral("d: Provider=\"sqlite\" (%1); Server=\"a.db\"").arg(sqlite));
}

} // namespace
