#pragma once

#include "connection_items.h"

namespace db
{

// Whether the connection string asks to sign in as the operating-system user: its
// "Integrated Security" item is SSPI, true or yes, in any letter case. False, no, a
// blank value or no item at all mean a user name and password. Any other value raises
// TError naming it rather than guessing which of the two was meant. Credentials given
// to an open are used whatever this says.
bool IsIntegratedSecurity(const TConnectionItems &AItems);

} // namespace db
