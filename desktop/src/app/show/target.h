// Where a Show me target lies: the box the engine names in the captured
// picture, and that box mapped onto the captured display.
#pragma once

#include <cstdint>
#include <optional>

#include "app/windows/geometry.h"
#include "os/show/capture.h"
#include "ui/show_me/target_box.h"

namespace app::show {

// The box and its reader live with the guide panel, which marks the box on
// the captured picture.
using ui::show::Box;
using ui::show::read_target_box;

// The box scaled by the display's size over the picture's and moved to the
// display's corner, in screen pixels; none when a number is not finite, the
// display is empty, the scale lies outside 0.5 to 8, the picture has no
// side, the box is empty or lies more than half a pixel outside the picture.
std::optional<windows::Rect> target_rect_on_screen(const os::DisplayRect& display, float scale,
                                                   std::uint32_t picture_width, std::uint32_t picture_height,
                                                   const Box& box);

}  // namespace app::show
