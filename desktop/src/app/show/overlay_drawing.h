// One frame of the Show me overlay once its window stands over the display:
// the pulse, the ring, arrow and label mapped into the window, what is drawn
// of them, and the parts of the window that show when no compositing
// manager blends it (its bounding shape is cut to them).
//
// Threads: the UI thread, inside the overlay window's frame.
#pragma once

#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/show/ring.h"
#include "os/x11/shape.h"

namespace app::show {

// While the ring pulses the overlay is drawn again this soon (about 60
// frames a second).
inline constexpr std::chrono::milliseconds kOverlayRepaint{16};

// The pulse t seconds after the target was shown: 0 under reduced motion,
// else (1 - cos(t pi / 0.7)) / 2, a full pulse every 1.4 s.
float overlay_pulse(double seconds, bool reduced_motion);

// What one frame draws, in the overlay window's points.
struct OverlayDrawing {
    OverlayRing ring;  // mapped: (point - display corner) / k + the window's origin
    float e = 1;       // widths and radii are multiplied by this: scale / k
    float pixels = 1;  // the window's pixels per point (k)
    std::string label;
    std::optional<std::chrono::milliseconds> repaint;  // none under reduced motion
};

// The frame for a target rectangle (screen pixels) on a display with its
// scale, `seconds` after the target was shown; k is the window's pixels per
// point and `origin` its content's top-left corner in points.
OverlayDrawing overlay_drawing(const os::DisplayRect& display, float scale, const windows::Rect& target,
                               std::uint64_t step, double seconds, bool reduced_motion, float k,
                               ImVec2 origin);

// Draws the ring's five strokes, the arrow and the label.
void draw_overlay(ImDrawList* list, const OverlayDrawing& frame);

// The window's pixels that show something: the ring's band, the arrow and
// the label, as row spans from the window's top-left corner. Without a
// compositing manager the window's bounding shape is cut to them, so the
// rest of the screen stays visible.
std::vector<os::x11_shape::Span> overlay_spans(const OverlayDrawing& drawing, int width, int height);

}  // namespace app::show
