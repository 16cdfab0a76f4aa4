// Where the Show me overlay draws: the ring around the target, the arrow
// from the middle of the display towards it and the step label, all in the
// display's physical pixels. Pure arithmetic, no toolkit; the overlay session
// judges clicks against the same ring.
#pragma once

#include "app/windows/geometry.h"
#include "os/show/capture.h"

namespace app::show {

struct OverlayRing {
    windows::Rect ring;
    windows::Rect label;
    windows::Point tip;   // the arrow's point, next to the ring
    windows::Point tail;  // the arrow's other end, towards the display's middle
};

// The ring, arrow and label for a target rectangle (screen pixels) on a
// display with its scale, at pulse `pulse` (0 to 1, clamped; 0 is the base
// size). The ring stays inside the display less a margin of 9 x scale (at
// most an eighth of the shorter side) even at its largest; the arrow and its
// tail stay 30 x scale inside the display.
OverlayRing ring_rect(const os::DisplayRect& display, float scale, const windows::Rect& target, float pulse);

}  // namespace app::show
