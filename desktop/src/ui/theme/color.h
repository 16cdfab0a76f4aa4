// Colours as the look describes them: RGBA, 8 bits a channel, premultiplied
// alpha. The GUI toolkit blends straight alpha, so a colour is converted when
// it is handed to the painter (to_imgui), never earlier.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace theme {

struct Rgba {
    std::uint8_t r = 0;  // red, premultiplied by a
    std::uint8_t g = 0;  // green, premultiplied by a
    std::uint8_t b = 0;  // blue, premultiplied by a
    std::uint8_t a = 0;  // alpha, 0 transparent .. 255 opaque

    friend constexpr bool operator==(Rgba, Rgba) = default;
    constexpr bool transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }
};

// White at alpha a: all four channels equal a.
constexpr Rgba white(std::uint8_t a) { return {a, a, a, a}; }
// Black at alpha a.
constexpr Rgba black(std::uint8_t a) { return {0, 0, 0, a}; }
// An opaque colour from 0xRRGGBB.
constexpr Rgba opaque(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 255};
}
// An opaque colour at alpha a: each channel times a / 255, rounded.
constexpr Rgba at_alpha(Rgba c, std::uint8_t a) {
    auto mul = [a](std::uint8_t v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
    return {mul(c.r), mul(c.g), mul(c.b), a};
}
// Every channel times f: channel * f + 0.5, clamped to 0 .. 255 and truncated.
Rgba scaled(Rgba c, float f);

// The toolkit's straight-alpha form of a premultiplied colour.
ImU32 to_imgui(Rgba c);

// Named colours of the look.
inline constexpr Rgba kAccent = opaque(0xFAB845);      // amber: focus, full button, links
inline constexpr Rgba kSuccess = opaque(0x5CCC82);     // connected and success marks
inline constexpr Rgba kError = opaque(0xED5C5C);       // problem and failure marks
inline constexpr Rgba kWindowFill = opaque(0x1C1C1C);  // windows, menus, tooltips, pop-ups
inline constexpr Rgba kText = white(255);              // primary text
inline constexpr Rgba kStrongText = white(230);        // titles of rows and cards (90 %)
inline constexpr Rgba kSecondaryText = white(140);     // captions, hints, icons at rest (55 %)
inline constexpr Rgba kFaintFill = white(18);          // hover of small buttons, letter badges (7 %)
inline constexpr Rgba kHairline = white(26);           // outlines, the compact button's fill (10 %)
inline constexpr Rgba kHoverFill = white(31);          // hover of icon buttons (12 %)
inline constexpr Rgba kOnAccentText = black(217);      // text on the amber full button (85 %)

}  // namespace theme
