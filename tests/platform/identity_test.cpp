/*
 * Tests two identity helpers. The GUID helpers must print a new GUID as braced upper-case hex,
 * parse that text back in either case, and reject malformed text with a TGuidError.
 * GetUserAtDomain must take its user and domain from environment variables in a fixed order of
 * preference, then fall back to the login and host names. TEnv records each variable before
 * changing it, so no table row leaks into the next row or into other tests.
 */
#include "platform/guid.h"
#include "platform/user.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace platform;

TEST(Guid, TextIsTheBracedUpperCaseFormAndParsesBack)
{
    const QUuid guid = NewGuid();
    const QString text = GuidToString(guid);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
            .match(text)
            .hasMatch())
        << qPrintable(text);
    EXPECT_EQ(StringToGuid(text), guid);
    // Parsing ignores case: lower-case hex yields the same GUID.
    EXPECT_EQ(StringToGuid(text.toLower()), guid);
    // Two calls give different values, so NewGuid does not return a constant.
    EXPECT_NE(NewGuid(), guid);
    // Formatting upper-cases a GUID built from lower-case text.
    EXPECT_EQ(GuidToString(QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"))),
              QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
}

TEST(Guid, TextThatIsNotAGuidFailsClearly)
{
    // Each string breaks one rule: it is empty, has no braces, lacks the closing brace, has a
    // non-hex digit, has a wrong separator, has a leading space, has trailing text, has a dash in
    // the wrong place, or ends in a non-ASCII digit.
    for (const char *text :
         {"", "Prod", "0F8FAD5B-D9CB-469F-A165-70867728950E",
          "{0F8FAD5B-D9CB-469F-A165-70867728950E", "{0F8FAD5B-D9CB-469F-A165-70867728950G}",
          "{0F8FAD5B+D9CB-469F-A165-70867728950E}", " {0F8FAD5B-D9CB-469F-A165-70867728950E}",
          "{0F8FAD5B-D9CB-469F-A165-70867728950E}x", "{0F8FAD5BD-9CB-469F-A165-70867728950E}",
          "{0F8FAD5B-D9CB-469F-A165-70867728950٣}"}) {
        try {
            StringToGuid(QString::fromUtf8(text));
            // Reached only when StringToGuid returns instead of throwing.
            ADD_FAILURE() << "accepted " << text;
        } catch (const TGuidError &e) {
            EXPECT_NE(std::string(e.what()).find("is not a GUID"), std::string::npos);
        }
    }
}

namespace
{

// Sets or unsets environment variables for one test and restores them after.
class TEnv
{
public:
    void Set(const char *AName, std::optional<QByteArray> AValue)
    {
        // Records the earlier state before changing it, with nullopt for unset, so the destructor
        // can tell an empty value from an absent one.
        Saved.push_back({AName, qEnvironmentVariableIsSet(AName) ? std::optional(qgetenv(AName))
                                                                 : std::nullopt});
        AValue ? qputenv(AName, *AValue) : qunsetenv(AName);
    }
    ~TEnv()
    {
        // Restores in reverse order, so a name set twice ends up with its first saved state.
        for (auto it = Saved.rbegin(); it != Saved.rend(); ++it)
            it->second ? qputenv(it->first, *it->second) : qunsetenv(it->first);
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> Saved;
};

QString HostText()
{
    // The buffer is zero-filled and gethostname may write at most one byte less than its size, so
    // the name always stays terminated.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const QString name = QString::fromLocal8Bit(host);
    // Drops the first label, so host a.b.c gives the domain b.c; a name without dots is used
    // whole.
    return name.contains(u'.') ? name.section(u'.', 1) : name;
}

} // namespace

TEST(UserAtDomain, FollowsTheVariablesThenTheLoginAndHost)
{
    const std::optional<QByteArray> unset;
    const struct {
        std::optional<QByteArray> UserName, User, DnsDomain, Domain;
        QString Expected;
    } cases[] = {
        {"ann", "root", "corp.example.com", "CORP", QStringLiteral("ann@corp.example.com")},
        {"ann", "root", unset, "CORP", QStringLiteral("ann@CORP")},
        {"ann", "root", "", "CORP", QStringLiteral("ann@CORP")},
        {unset, "bob", unset, "CORP", QStringLiteral("bob@CORP")},
        {unset, "bob", unset, unset, QStringLiteral("bob@") + HostText()},
        {"", "bob", "", "", QStringLiteral("bob@") + HostText()},
    };
    for (const auto &c : cases) {
        // A fresh TEnv for each row puts every variable back before the next row sets it.
        TEnv env;
        env.Set("USERNAME", c.UserName);
        env.Set("USER", c.User);
        env.Set("USERDNSDOMAIN", c.DnsDomain);
        env.Set("USERDOMAIN", c.Domain);
        EXPECT_EQ(GetUserAtDomain(), c.Expected);
    }
    // Only the two name variables are cleared; the domain variables keep whatever the environment
    // holds.
    TEnv env;
    env.Set("USERNAME", unset);
    env.Set("USER", unset);
    EXPECT_FALSE(GetUserAtDomain().startsWith(u'@')); // the account name from the system
}
