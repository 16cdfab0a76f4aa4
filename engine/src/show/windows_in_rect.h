// The windows that the computer-use driver lists, and the filter that keeps
// those of other processes lying in a rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace show {

// One window of the driver's `list_windows` answer.
struct DriverWindow {
    std::string app_name;        // the owning application's name; empty when not given
    std::string title;           // the window's title; empty when not given
    std::int64_t pid = 0;        // the owning process
    std::int64_t window_id = 0;  // the driver's id of the window
    double x = 0;                // left edge, screen coordinates
    double y = 0;                // top edge
    double width = 0;            // may be 0
    double height = 0;           // may be 0
    std::int64_t z_index = 0;    // stacking position; 0 when not given
};

// A rectangle in the same screen coordinates.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Keeps, in their order, the windows whose pid is not in `exclude_pids` and
// whose bounds overlap `rect` (every comparison strict, so windows that only
// touch an edge or a corner are left out, and so is any NaN coordinate).
std::vector<DriverWindow> windows_in_rect(std::vector<DriverWindow> windows,
                                          const std::vector<std::int64_t>& exclude_pids,
                                          const ScreenRect& rect);

}  // namespace show
