#pragma once

#include "platform/error.h"

namespace db
{

// A failure of the access layer or of a database, with the server's or driver's own
// text where there is one.
using TError = platform::TError;

} // namespace db
