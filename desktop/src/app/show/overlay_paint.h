// The painter of the Show me overlay window: the window is placed over the
// captured display (and kept on top); then the pulsing ring around the place
// the user is to click, the arrow towards it and the step label are drawn
// while the window lets every click through, and the target is published to
// the overlay session that judges the user's clicks.
//
// Threads: the UI thread, inside the overlay window's frame.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "app/show/overlay_drawing.h"

namespace app::show {

// Places the window titled `title` exactly over `rect` (screen pixels);
// false when it is not there (not found, or the window system refused).
using PlaceWindow = std::function<bool(std::string_view title, const os::DisplayRect& rect)>;

// How often a placed window is placed again (which keeps it on top), and how
// long the painter waits for a first placement before it gives up.
inline constexpr std::chrono::milliseconds kPlaceEvery{250};
inline constexpr std::chrono::milliseconds kPlaceDeadline{750};

// The placement step: places the window when it is not placed yet or 250 ms
// after the last placement. While it is not placed, raises the
// placement-failed flag once more than 0.75 s have passed since the target
// was shown and gives false (nothing is drawn; the next frame comes soon).
bool place_overlay(OverlayTarget& target, Instant now, const PlaceWindow& place);

// Publishes the target to the overlay session's slot, when it has one.
void publish_target(const OverlayTarget& target);

// What a painted frame leaves for the window layer and the frame loop.
struct OverlayPainted {
    std::optional<OverlayDrawing> drawing;  // what was drawn; none: nothing this frame
    std::optional<std::chrono::milliseconds> repaint;
};

// One frame of the overlay for the target at `now`: placed first (nothing
// drawn while it is not), then drawn (still under the target's reduced
// motion) and published.
OverlayPainted paint_overlay(OverlayTarget& target, Instant now, const PlaceWindow& place);

}  // namespace app::show
