/*
 * Masks an input event's modifiers to the four keys that key tables compare.
 */
#include "key_table.h"

namespace platform
{

Qt::KeyboardModifiers KeyModifiers(const QInputEvent *AEvent)
{
    return AEvent->modifiers() &
           (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace platform
