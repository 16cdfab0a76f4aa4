// A caption with an on/off switch at its right.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "ui/components/response.h"
#include "ui/theme/color.h"

namespace components {

// Toggles on when clicked (or activated from the keyboard) and marks the
// result changed in that frame. The flag is the caller's.
// An empty caption draws the switch alone; `accessible_name` then names it
// (by default the caption does).
Response switch_row(std::string_view caption, bool& on, std::string_view accessible_name = {});

// Where the switch's parts lie in a row rectangle.
struct SwitchGeometry {
    ImRect track;            // 44 x 20, centred at (right - 22, middle)
    ImRect knob;             // 24 x 16, 2 points inside the track's end
    theme::Rgba track_fill;  // #007AFF on, white at 20 % off
};
SwitchGeometry switch_geometry(const ImRect& row, bool on);

}  // namespace components
