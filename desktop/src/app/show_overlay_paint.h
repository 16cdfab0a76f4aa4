// The painter of the Show me overlay window: the window is placed over the
// captured display (and kept on top), then the ring is drawn where the user
// is to click and the target is published to the overlay session.
//
// Threads: the UI thread, inside the overlay window's frame.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "app/show_overlay_drawing.h"

namespace app::show {

// Places the window titled `title` exactly over `rect` (screen pixels);
// false when it is not there (not found, or the window system refused).
using PlaceWindow = std::function<bool(std::string_view title, const os::DisplayRect& rect)>;

// How often a placed window is placed again (which keeps it on top), and how
// long the painter waits for a first placement before it gives up.
inline constexpr std::chrono::milliseconds kPlaceEvery{250};
inline constexpr std::chrono::milliseconds kPlaceDeadline{750};

// What one frame of the overlay window hands the painter.
struct OverlayFrame {
    Instant now;
    PlaceWindow place;
};

// The placement step: places the window when it is not placed yet or 250 ms
// after the last placement. While it is not placed, raises the
// placement-failed flag once more than 0.75 s have passed since the target
// was shown, asks for the next frame soon, and gives false (nothing is drawn).
bool place_overlay(OverlayTarget& target, const OverlayFrame& frame);

// Publishes the target to the overlay session's slot, when it has one.
void publish_target(const OverlayTarget& target);

// The overlay viewport's paint callback, once per frame of the window: once
// the window is placed, draws the ring, arrow and label into the window's
// background, publishes the target and, unless motion is reduced, asks for
// the next frame in 16 ms. Gives what it drew; none while the window is not
// placed.
std::optional<OverlayDrawing> paint_overlay(OverlayTarget& target, const OverlayFrame& frame);

}  // namespace app::show
