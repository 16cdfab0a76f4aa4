/*
 * Decodes the embedded logo, scales it to kTrayIconSide square with a cubic filter, and moves each
 * pixel's alpha byte to the front; a logo that fails to decode gives an empty vector.
 */
#include "os/tray/icon.h"

#include "ui/assets/embedded.h"
#include "ui/assets/image.h"

namespace os {

std::vector<std::uint8_t> tray_icon_argb() {
    auto decoded = assets::decode(embedded::file("image/logo"));
    if (!decoded.ok()) return {};
    assets::Image small = assets::resize(*decoded, kTrayIconSide, kTrayIconSide, assets::Filter::Cubic);
    std::vector<std::uint8_t> argb(small.rgba.size());
    // RGBA 10,20,30,255 becomes 255,10,20,30; the i + 3 bound stops before a trailing partial
    // pixel, whose bytes stay zero.
    for (std::size_t i = 0; i + 3 < small.rgba.size(); i += 4) {
        argb[i] = small.rgba[i + 3];
        argb[i + 1] = small.rgba[i];
        argb[i + 2] = small.rgba[i + 1];
        argb[i + 3] = small.rgba[i + 2];
    }
    return argb;
}

}  // namespace os
