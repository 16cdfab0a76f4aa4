// The painter of the Show me overlay window: the pulsing ring around the
// place the user is to click, the arrow towards it and the step label, drawn
// over the captured display while the window lets every click through.
//
// Threads: the UI thread, inside the overlay window's frame.
#pragma once

#include <chrono>
#include <optional>

#include "app/app.h"
#include "app/show_overlay_drawing.h"

namespace app::show {

// What a painted frame leaves for the window layer and the frame loop.
struct OverlayPainted {
    std::optional<OverlayDrawing> frame;  // what was drawn; none: nothing this frame
    float pixels = 1;                     // the window's pixels per point
    std::optional<std::chrono::milliseconds> repaint;
};

// Draws one frame of the overlay for the target at `now`; still under
// reduced motion.
OverlayPainted paint_overlay(const OverlayTarget& target, Instant now, bool reduced_motion);

}  // namespace app::show
