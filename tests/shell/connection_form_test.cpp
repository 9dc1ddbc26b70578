// Taking the login and password out of a connection string as the dialog keeps it.
#include "shell/connection_form.h"

#include <gtest/gtest.h>

namespace
{

struct TCase {
    const char *Text;
    const char *Stored;
    const char *Login;
    const char *Password;
};

TEST(ConnectionForm, SplitCredentials)
{
    const TCase cases[] = {
        {"Provider=SQLite;User ID=u;Password=p;", "Provider=SQLite;User ID=u;", "u", "p"},
        {"Provider=SQLite;User ID=u;Password=p", "Provider=SQLite;User ID=u", "u", "p"},
        {"password=Secret", "", "", "Secret"},
        {"Provider=X; Password=p", "Provider=X; Password=p", "", ""}, // blank before the name
        {"Provider=X", "Provider=X", "", ""},
        // quoted passwords may hold ";" and quotes: nothing of them stays behind
        {"Provider=X;Password=\"a;b\"\"c\";User ID=u", "Provider=X;User ID=u", "u", "a;b\"c"},
        {"Password='x;y';Provider=X", "Provider=X", "", "x;y"},
        {"Provider=X;Password=\"a;b\"", "Provider=X", "", "a;b"},
        {"Provider=X;Password=\"a;b\";", "Provider=X;", "", "a;b"},
    };
    for (const TCase &c : cases) {
        const auto result = TConnectionForm::SplitCredentials(QString::fromUtf8(c.Text));
        EXPECT_EQ(result.ConnectionString, QString::fromUtf8(c.Stored)) << c.Text;
        EXPECT_EQ(result.Login, QString::fromUtf8(c.Login)) << c.Text;
        EXPECT_EQ(result.Password, QString::fromUtf8(c.Password)) << c.Text;
    }
}

} // namespace
