#pragma once

#include "platform/error.h"

#include <QString>
#include <QUuid>
#include <stdexcept>

namespace platform
{

// Text that is not a GUID in the braced form.
class TGuidError : public TError
{
public:
    // AText: the text that was not a GUID.
    explicit TGuidError(const QString &AText);
};

QUuid NewGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString GuidToString(const QUuid &AGuid);
// Accepts exactly the braced form (hex digits of either case); throws TGuidError
// for anything else.
QUuid StringToGuid(const QString &AText);

} // namespace platform
