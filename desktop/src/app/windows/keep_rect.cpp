/*
 * Compares the window's known corner and inner size with the wanted rectangle and returns only the
 * commands needed to reach it.
 */
#include "app/windows/keep_rect.h"

#include <cmath>

namespace app::windows {

KeepCommands keep_viewport_rect(const std::optional<Point>& outer, const std::optional<Size>& inner,
                                const Rect& wanted) {
    KeepCommands out;
    const Point corner{wanted.x0, wanted.y0};
    // Outer (100, 100) against a wanted corner (100.4, 100) is 0.4 apart, so no move is sent; an
    // unknown outer position always gets a move.
    if (!outer || std::hypot(outer->x - corner.x, outer->y - corner.y) > kKeepTolerance)
        out.position = corner;
    const Size size{wanted.width(), wanted.height()};
    if (!inner || std::abs(inner->width - size.width) > kKeepTolerance ||
        std::abs(inner->height - size.height) > kKeepTolerance)
        out.size = size;
    return out;
}

}  // namespace app::windows
