// Where a Show me target lies: the box the engine names in the captured
// picture, and that box mapped onto the captured display.
#pragma once

#include <cstdint>
#include <optional>

#include "app/windows/geometry.h"
#include "common/json/value.h"
#include "os/show_capture.h"

namespace app::show {

// x, y, width and height in picture pixels.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
};

// The state's `target`.`image` when it is an array of exactly four numbers.
std::optional<Box> read_target_box(const pv::json::Value& state);

// The box scaled by the display's size over the picture's and moved to the
// display's corner, in screen pixels; none when a number is not finite, the
// display is empty, the scale lies outside 0.5 to 8, the picture has no
// side, the box is empty or lies more than half a pixel outside the picture.
std::optional<windows::Rect> target_rect_on_screen(const os::DisplayRect& display, float scale,
                                                   std::uint32_t picture_width, std::uint32_t picture_height,
                                                   const Box& box);

}  // namespace app::show
