#pragma once
// Whether a window still has room on a screen: every place on the screen is
// tried, so a test can tell a popup that covers another for want of room
// from one placed badly.
#include <QRect>
#include <QSize>

#include <algorithm>
#include <vector>

/// Whether a window of size fits somewhere on screen without covering any of open.
inline bool FreePlaceLeft(const QSize& size, const std::vector<QRect>& open, const QRect& screen)
{
    for (int y = screen.top(); y + size.height() <= screen.top() + screen.height(); ++y)
        for (int x = screen.left(); x + size.width() <= screen.left() + screen.width(); ++x) {
            const QRect r(QPoint(x, y), size);
            if (std::none_of(open.begin(), open.end(), [&](const QRect& o) { return o.intersects(r); }))
                return true;
        }
    return false;
}
