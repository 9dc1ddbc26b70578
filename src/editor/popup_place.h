#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a pop-up of ASize opens for a text line: ABelow is the left-top corner of the
// cell under the line (under the caret), ALineHeight the line's height. Under the line
// when it fits on AScreen, else above the line when it fits there, else on the side with
// more room, cut to that room; moved left as far as the screen's right edge needs. The
// line itself is never covered while the screen has room beside it.
QRect PlacePopup(const QRect &AScreen, const QPoint &ABelow, int ALineHeight, const QSize &ASize);
