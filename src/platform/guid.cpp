#include "guid.h"

#include <algorithm>
#include <iterator>

namespace platform
{

TGuidError::TGuidError(const QString &AText)
    : TError(
          QStringLiteral("\"%1\" is not a GUID in the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}")
              .arg(AText.left(80)))
{
}

QUuid NewGuid()
{
    return QUuid::createUuid();
}

QString GuidToString(const QUuid &AGuid)
{
    return AGuid.toString(QUuid::WithBraces).toUpper();
}

QUuid StringToGuid(const QString &AText)
{
    // QUuid alone also takes the text without braces or with stray characters
    // around; a key name must be the exact braced form.
    static constexpr int dashes[] = {9, 14, 19, 24};
    bool ok = AText.size() == 38 && AText.front() == u'{' && AText.back() == u'}';
    for (int i = 1; ok && i < 37; ++i) {
        const QChar c = AText[i];
        const bool dash = std::find(std::begin(dashes), std::end(dashes), i) != std::end(dashes);
        ok = dash ? c == u'-'
                  : (c.isDigit() && c.unicode() < 128) || (c >= u'a' && c <= u'f') ||
                        (c >= u'A' && c <= u'F');
    }
    if (!ok)
        throw TGuidError(AText);
    return QUuid::fromString(AText);
}

} // namespace platform
