#pragma once

#include <QString>
#include <cstdint>

// Application-wide settings held by the main window.
struct TSettings {
    QString FontName = QStringLiteral("Courier New");
    int32_t FontSize = 10;
    QString FontDataName = QStringLiteral("MS Sans Serif");
    int32_t FontDataSize = 8;
    bool FontDataBold = true;
    int32_t FontDataColor = 0x800000; // 0x00BBGGRR, navy
    bool CodeFolding = true;
};
