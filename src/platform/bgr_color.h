#pragma once

#include <QColor>
#include <cstdint>

namespace platform
{

// Stored colours are 24-bit values in blue-green-red order (0x00BBGGRR).
QColor ColorFromBgr(int32_t AValue);
int32_t BgrFromColor(const QColor &AColor);

} // namespace platform
