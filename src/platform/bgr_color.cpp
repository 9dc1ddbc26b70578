/*
 * Converts between QColor and the stored 0x00BBGGRR integer, with red in the lowest byte.
 */
#include "bgr_color.h"

namespace platform
{

QColor ColorFromBgr(int32_t AValue)
{
    return QColor(AValue & 0xFF, (AValue >> 8) & 0xFF, (AValue >> 16) & 0xFF);
}

int32_t BgrFromColor(const QColor &AColor)
{
    return AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16);
}

} // namespace platform
