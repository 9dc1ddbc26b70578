#include "connections/connection_string.h"

#include <gtest/gtest.h>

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

TEST(ConnectionString, RemoveAndSetValue)
{
    const struct {
        const char *Text, *Key, *Value, *Expected;
    } cases[] = {
        {"Provider=X;password=Secret;User ID=u", "Password", "", "Provider=X;User ID=u"},
        {"Password=p", "Password", "", ""},
        {"Provider=X;Password=\"a;b\";User ID=u", "Password", "", "Provider=X;b\";User ID=u"},
        {"\"Password=a\";User ID=u", "Password", "",
         "\"Password=a\";User ID=u"}, // quotes mean nothing here
        {"Provider=X;User ID=u", "Password", "", "Provider=X;User ID=u"},
        {"Provider=X;", "Password", "", "Provider=X;"},
        {"Provider=X;Password=p;", "Password", "", "Provider=X;"},
        {"Password=1;PASSWORD=2", "Password", "", "PASSWORD=2"},
        {"Password;Password=2", "Password", "", "Password"}, // an item without "=" stays
        {"", "Password", "", ""},
        {";", "Password", "", ";"},
        {" Password=p", "Password", "", " Password=p"},
        {"Provider=X;Password=old", "password", "new", "Provider=X;password=new"},
        {"Provider=X", "Password", "p", "Provider=X;Password=p"},
        {"", "a", "1", "a=1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetConnectionStringValue(QString::fromUtf8(c.Text), QString::fromUtf8(c.Key),
                                           QString::fromUtf8(c.Value)),
                  QString::fromUtf8(c.Expected))
            << c.Text << " [" << c.Key << "=" << c.Value << "]";
}
