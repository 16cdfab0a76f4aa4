// The picture of the notification-area icon: the embedded logo at 32 x 32.
//
// Pure function, safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace os {

inline constexpr int kTrayIconSide = 32;

// The logo resized to 32 x 32 (Catmull-Rom) as ARGB32 in network byte
// order (A, R, G, B for each pixel, rows top to bottom), the form a
// StatusNotifierItem's IconPixmap carries; empty when the logo does not
// decode (the icon then has no picture).
std::vector<std::uint8_t> tray_icon_argb();

}  // namespace os
