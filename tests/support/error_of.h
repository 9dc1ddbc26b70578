#pragma once

#include "platform/error.h"

#include <QString>
#include <functional>

// The message of the error AAction raises, or "<no error>" when it raises none.
inline QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const platform::TError &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}
