#pragma once

#include <QString>

namespace platform
{

// "user@domain" for the main window's status bar: USERNAME and USERDNSDOMAIN (or
// USERDOMAIN) when they are set, otherwise the login name and the host's domain,
// or its host name when it has none.
QString GetUserAtDomain();

} // namespace platform
