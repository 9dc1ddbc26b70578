/*
 * Reads the connection string's Integrated Security item, trimmed and compared without letter
 * case, as true, false or an error; " Yes " is true and "1" raises TError.
 */
#include "integrated_security.h"

#include "error.h"

namespace db
{

bool IsIntegratedSecurity(const TConnectionItems &AItems)
{
    const QString value = AItems.Value(QStringLiteral("Integrated Security")).trimmed();
    const auto is = [&](const char *AText) {
        return value.compare(QLatin1String(AText), Qt::CaseInsensitive) == 0;
    };
    if (is("SSPI") || is("true") || is("yes"))
        return true;
    if (value.isEmpty() || is("false") || is("no"))
        return false;
    throw TError(QStringLiteral("Integrated Security=%1 is not understood: use SSPI to sign in "
                                "as the operating-system user, or leave it out to sign in with "
                                "a user name and password.")
                     .arg(value));
}

} // namespace db
