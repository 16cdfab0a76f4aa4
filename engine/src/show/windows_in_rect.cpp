/*
 * Drops, from its own copy of the list, each window whose pid is excluded or whose bounds miss the
 * rectangle.
 */
#include "show/windows_in_rect.h"

#include <algorithm>

namespace show {

std::vector<DriverWindow> windows_in_rect(std::vector<DriverWindow> windows,
                                          const std::vector<std::int64_t>& exclude_pids,
                                          const ScreenRect& rect) {
    std::erase_if(windows, [&](const DriverWindow& w) {
        bool excluded = std::find(exclude_pids.begin(), exclude_pids.end(), w.pid) != exclude_pids.end();
        // Strict interval test on both axes: a window spanning x 0..10 and a rectangle spanning
        // 10..20 share only an edge, so 10 > 10 fails.
        bool overlaps = rect.x + rect.width > w.x && w.x + w.width > rect.x && rect.y + rect.height > w.y &&
                        w.y + w.height > rect.y;
        return excluded || !overlaps;
    });
    return windows;
}

}  // namespace show
