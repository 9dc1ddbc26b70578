#include "user.h"

#include <pwd.h>
#include <unistd.h>

namespace platform
{

namespace
{

QString Env(const char *AName)
{
    return qEnvironmentVariable(AName);
}

QString LoginName()
{
    QString name = Env("USERNAME");
    if (name.isEmpty())
        name = Env("USER");
    if (name.isEmpty()) {
        if (const passwd *pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
    return name;
}

// The DNS domain of this host when its name is qualified, else the host name.
// No name service is asked: that could block the window thread.
QString HostDomain()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    const QString name = QString::fromLocal8Bit(host);
    const qsizetype dot = name.indexOf(u'.');
    return dot > 0 && dot + 1 < name.size() ? name.mid(dot + 1) : name;
}

} // namespace

QString GetUserAtDomain()
{
    QString domain = Env("USERDNSDOMAIN");
    if (domain.isEmpty())
        domain = Env("USERDOMAIN");
    if (domain.isEmpty())
        domain = HostDomain();
    return LoginName() + u'@' + domain;
}

} // namespace platform
