#include "editor/popup_place.h"

#include <algorithm>

QRect PlacePopup(const QRect &AScreen, const QPoint &ABelow, int ALineHeight, const QSize &ASize)
{
    const int width = std::min(ASize.width(), AScreen.width());
    const int x = std::clamp(ABelow.x(), AScreen.left(), AScreen.right() + 1 - width);
    // A caret outside the screen (scrolled off, or on a screen that went away) still
    // gets the pop-up on this one.
    const int below = std::clamp(ABelow.y(), AScreen.top(), AScreen.bottom() + 1);
    const int lineTop = std::clamp(ABelow.y() - ALineHeight, AScreen.top(), AScreen.bottom() + 1);
    const int roomBelow = AScreen.bottom() + 1 - below;
    const int roomAbove = lineTop - AScreen.top();
    int height = std::min(ASize.height(), AScreen.height());
    int y = below;
    if (height > roomBelow) {
        if (height <= roomAbove) {
            y = lineTop - height;
        } else if (roomAbove > roomBelow) {
            height = roomAbove;
            y = AScreen.top();
        } else {
            height = std::max(roomBelow, 1);
            y = std::min(below, AScreen.bottom() + 1 - height);
        }
    }
    return {x, y, width, height};
}
