// Keeping a window at the rectangle its owner wants without a resize loop:
// a move or a resize is sent only when the window is more than half a point
// away from it (or where it is, is not known).
#pragma once

#include <optional>

#include "app/windows/geometry.h"

namespace app::windows {

inline constexpr float kKeepTolerance = 0.5f;

// The commands to send: an outer position, an inner size, both or neither.
struct KeepCommands {
    std::optional<Point> position;
    std::optional<Size> size;
};

// `outer` and `inner`: the window's outer position and inner size in points,
// when known. The position counts by the distance of the two corners.
KeepCommands keep_viewport_rect(const std::optional<Point>& outer, const std::optional<Size>& inner,
                                const Rect& wanted);

}  // namespace app::windows
