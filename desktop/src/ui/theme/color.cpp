/*
 * Works on premultiplied colours: scales all channels alike, and undoes the premultiplication for
 * the toolkit.
 */
#include "ui/theme/color.h"

#include <algorithm>

namespace theme {

Rgba scaled(Rgba c, float f) {
    auto one = [f](std::uint8_t v) {
        float x = static_cast<float>(v) * f + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
    };
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

ImU32 to_imgui(Rgba c) {
    if (c.a == 0) return 0;
    // Each channel is divided by alpha with rounding: r 64 at a 128 gives (16320 + 64) / 128 =
    // 128.
    auto un = [a = c.a](std::uint8_t v) -> ImU32 { return std::min(255u, (255u * v + a / 2u) / a); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

}  // namespace theme
