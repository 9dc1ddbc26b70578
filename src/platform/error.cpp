/*
 * Turns any exception into the text a user sees, preferring TError's own message.
 */
#include "error.h"

namespace platform
{

QString ErrorText(const std::exception &AError)
{
    if (const auto *error = dynamic_cast<const TError *>(&AError))
        return error->Message();
    return QString::fromUtf8(AError.what());
}

} // namespace platform
