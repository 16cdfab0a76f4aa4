/*
 * Maps a box in captured-picture pixels onto the display in screen pixels by scaling each axis by
 * the display size over the picture size, after rejecting non-finite, empty or out-of-range input.
 */
#include "app/show/target.h"

#include <cmath>

namespace app::show {

std::optional<windows::Rect> target_rect_on_screen(const os::DisplayRect& display, float scale,
                                                   std::uint32_t picture_width, std::uint32_t picture_height,
                                                   const Box& box) {
    for (float v :
         {display.x, display.y, display.width, display.height, scale, box.x, box.y, box.width, box.height})
        if (!std::isfinite(v)) return std::nullopt;
    if (display.width <= 0 || display.height <= 0) return std::nullopt;
    if (scale < 0.5f || scale > 8.0f) return std::nullopt;
    if (picture_width == 0 || picture_height == 0) return std::nullopt;
    if (box.width <= 0 || box.height <= 0) return std::nullopt;
    float w = static_cast<float>(picture_width);
    float h = static_cast<float>(picture_height);
    if (box.x < -0.5f || box.y < -0.5f || box.x + box.width > w + 0.5f || box.y + box.height > h + 0.5f)
        return std::nullopt;
    // For a 1280x720 picture of a 1920x1080 display at (1920,0), sx is 1.5, so the box
    // (100,50,200,40) maps to (2070,75)-(2370,135). The scale is only range-checked and takes no
    // part in the mapping.
    float sx = display.width / w;
    float sy = display.height / h;
    return windows::Rect{display.x + box.x * sx, display.y + box.y * sy, display.x + (box.x + box.width) * sx,
                         display.y + (box.y + box.height) * sy};
}

}  // namespace app::show
