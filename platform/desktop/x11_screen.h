// The X screen as the threads other than the UI thread see it, on an XCB
// connection of their own: the monitors (RandR 1.5, primary first; the whole
// screen without it) with their work areas, the pointer position, and the
// pixels of a rectangle of the root window turned into RGBA.
//
// Threads: any thread, on its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.h"
#include "platform/desktop/xcb_connection.h"

namespace platform {

// A rectangle of the root window in pixels.
struct XRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const XRect&) const = default;
};

// The overlap of two rectangles (empty when they do not meet).
XRect intersect(const XRect& a, const XRect& b);

struct XMonitor {
    XRect area;  // the whole monitor
    XRect work;  // the monitor within the desktop's work area
    bool primary = false;
};

// The monitors, the primary one first, the others in the server's order.
// Without RandR 1.5 or with no monitor listed: the whole screen. The work
// area is the monitor within _NET_WORKAREA (of the current desktop); the
// monitor itself when that property is missing or does not meet it.
std::vector<XMonitor> x11_monitors(XcbConnection& x);

// The pointer's position on the root window; none when the server does not
// answer or the pointer is on another screen.
std::optional<std::pair<std::int64_t, std::int64_t>> x11_pointer(XcbConnection& x);

// The index of the monitor holding the point, else of the one nearest to it
// (the first of equals); none for an empty list.
std::optional<std::size_t> nearest_monitor(std::span<const XMonitor> monitors, std::int64_t px,
                                           std::int64_t py);

// How the server lays out the pixels of a ZPixmap image.
struct PixelLayout {
    std::uint8_t bits_per_pixel = 32;  // 8, 16, 24 or 32
    bool msb_first = false;            // the image byte order
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0x00ff00;
    std::uint32_t blue_mask = 0x0000ff;
};

// The root window's layout; fails for a visual without colour masks
// (pseudo-colour) or a pixel size this code does not read.
pv::Result<PixelLayout> root_layout(XcbConnection& x);

// Turns `rows` rows of `width` pixels, `stride` bytes apart in `src`, into
// RGBA with alpha 255 at `dst` (4 bytes a pixel, `dst_stride` bytes a row).
void convert_pixels(const PixelLayout& layout, const std::uint8_t* src, std::size_t stride,
                    std::uint32_t width, std::uint32_t rows, std::uint8_t* dst, std::size_t dst_stride);

// How capture_root reads: through shared memory (MIT-SHM 1.2, a memory file
// the server writes into) when the server offers it, else, or when asked,
// through the connection.
enum class ReadPath { Any, Socket };

// Reads `rect` of the root window into `rgba` (4 x width x height bytes, the
// caller's allocation). The part outside the screen is black; a rectangle
// wholly outside it fails. Failures are the server's error or a broken
// connection, as "cannot read the screen's pixels".
pv::Status capture_root(XcbConnection& x, const XRect& rect, std::span<std::uint8_t> rgba,
                        ReadPath path = ReadPath::Any);

}  // namespace platform
