#include "connections/connection_string.h"
#include "credentials_check.h"

#include <gtest/gtest.h>
#include <random>

TEST(ConnectionString, GetValue)
{
    const struct {
        const char *Text, *Key, *Expected;
    } cases[] = {
        {"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=srv", "Integrated Security",
         "SSPI"},
        {"Provider=SQLOLEDB;Data Source=srv", "Integrated Security", ""},
        {"Provider=X;password=Secret", "PASSWORD", "Secret"}, // names ignore case, values keep it
        {"ПАРОЛЬ=x", "пароль", "x"},
        {"a=1;A=2", "a", "1"},                             // the first item wins
        {"A=1=2", "a", "1=2"},                             // the value starts after the first "="
        {"Password=\"a;b\";User ID=u", "Password", "\"a"}, // quoted inside an item: cut at ";"
        {"Password=\"a;b\";User ID=u", "User ID", "u"},
        {"\"Password=x;y\";User ID=u", "Password", "x;y"}, // a quoted item loses its marks
        {"\"Password=x;y\";User ID=u", "User ID", "u"},
        {"\"Pass\"\"word=1\"", "Pass\"word", "1"}, // "" inside stands for one mark
        {"\"a=1\"junk;b=2", "a", "1"},             // text after the closing mark is an item
        {"\"a=1\"junk=3;b=2", "junk", "3"},
        {"\"a=1\"junk;b=2", "b", "2"},
        {"Password=\"\"", "Password", ""}, // "" reads as empty
        {"Password=\"\"\"\"", "Password", "\"\"\"\""},
        {"Password= p ;x=1", "Password", " p "}, // nothing trimmed
        {" Password=p", "Password", ""},
        {" Password=p", " Password", "p"},
        {"", "Password", ""},
        {";", "Password", ""},
        {";;;", "", ""},
        {"=v", "", "v"},
        {"\"unbalanced", "unbalanced", ""},
        {"\"Password=abc", "Password", "abc"},    // an unclosed quote runs to the end
        {"Data Source=x;\"", "Data Source", "x"}, // a mark at the very end
        {"\"", "Data Source", ""},
        {"Data Source=x;\"\"", "Data Source", "x"},
        {"NoEquals;Password=p", "Password", "p"}, // items without "=" have no name
        {"NoEquals;Password=p", "NoEquals", ""},
        {"Password=p;", "Password", "p"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetConnectionStringValue(QString::fromUtf8(c.Text), QString::fromUtf8(c.Key)),
                  QString::fromUtf8(c.Expected))
            << c.Text << " [" << c.Key << "]";
}

// The password never stays in the kept string, whatever shape the user typed it in.
TEST(ConnectionString, SplitCredentialsTakesEveryPasswordOut)
{
    const struct {
        const char *Text, *Kept, *Login, *Password;
    } cases[] = {
        {"Provider=SQLite;User ID=u;Password=p;", "Provider=SQLite;User ID=u;", "u", "p"},
        {"Provider=SQLite;User ID=u;Password=p", "Provider=SQLite;User ID=u", "u", "p"},
        {"password=Secret", "", "", "Secret"},
        {"Provider=X", "Provider=X", "", ""},
        {"", "", "", ""},
        // blanks around the name or the value
        {"Provider=X;Data Source=h; Password=secret", "Provider=X;Data Source=h", "", "secret"},
        {"Provider=X;Password =secret", "Provider=X", "", "secret"},
        {"Provider=X;Password= secret ", "Provider=X", "", "secret"},
        {"Provider=X;Password= \"a;b\" ;User ID= me ", "Provider=X;User ID= me ", "me", "a;b"},
        // repeated: the connection uses the last one
        {"Provider=X;Password=a;Password=b", "Provider=X", "", "b"},
        {"Password=a;Provider=X;PASSWORD=b;User ID=u;User ID=v", "Provider=X;User ID=u;User ID=v",
         "v", "b"},
        // quoted, with ";" and doubled quotes inside
        {"Provider=X;Password=\"a;b\"\"c\";User ID=u", "Provider=X;User ID=u", "u", "a;b\"c"},
        {"Provider=X;Password='it''s'", "Provider=X", "", "it's"},
        {"Password='x;y';Provider=X", "Provider=X", "", "x;y"},
        {"Provider=X;Password=\"a;b\";", "Provider=X;", "", "a;b"},
        // another item's quoted value holds ";" or the text "Password="
        {"Attach=\"x;Password=s\";Password=p", "Attach=\"x;Password=s\"", "", "p"},
        {"Provider=X;Attach='a;b';Password=p;User ID=me", "Provider=X;Attach='a;b';User ID=me", "me",
         "p"},
        // malformed items cannot be used by a connection, and may hide a password
        {"Provider=X;Password=a;b", "Provider=X", "", "a"},
        {"Provider=X;Password=\"open;User ID=u", "Provider=X", "", ""},
        {"Provider=X;Password=\"a\"b;User ID=u", "Provider=X;User ID=u", "u", ""},
        {";;Provider=X;;", ";;Provider=X;;", "", ""},
    };
    for (const auto &c : cases) {
        const TCredentialSplit split = SplitCredentials(QString::fromUtf8(c.Text));
        EXPECT_EQ(split.ConnectionString, QString::fromUtf8(c.Kept)) << c.Text;
        EXPECT_EQ(split.Login, QString::fromUtf8(c.Login)) << c.Text;
        EXPECT_EQ(split.Password, QString::fromUtf8(c.Password)) << c.Text;
        EXPECT_EQ(CheckSplitCredentials(QString::fromUtf8(c.Text)), QString()) << c.Text;
    }
}

// Any text: the kept string parses without a password item, and the credentials are
// the ones the connection would use. Built from the pieces that make strings tricky.
TEST(ConnectionString, SplitCredentialsHoldsForAnyText)
{
    static const char *const pieces[] = {"Password", "password", "User ID", "Provider", "=", ";",
                                         "\"", "'", " ", "a", "PG", "\"\"", "''", "\t", "é"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), length(0, 24);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (size_t i = length(random); i > 0; --i)
            text += QString::fromUtf8(pieces[piece(random)]);
        const QString broken = CheckSplitCredentials(text);
        ASSERT_TRUE(broken.isEmpty()) << text.toStdString() << ": " << broken.toStdString();
    }
}
