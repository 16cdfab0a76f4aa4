#include "app/show_overlay_paint.h"

#include "app/show_shared_target.h"

namespace app::show {

bool place_overlay(OverlayTarget& target, const OverlayFrame& frame) {
    if (!target.placed || frame.now - target.placed_at >= kPlaceEvery) {
        target.placed = frame.place && frame.place(target.title, target.display);
        target.placed_at = frame.now;
    }
    if (target.placed) return true;
    target.placement_failed = frame.now - target.shown_at > kPlaceDeadline;
    target.repaint_soon = true;
    return false;
}

void publish_target(const OverlayTarget& target) {
    if (!target.slot) return;
    set_shared_target(*target.slot,
                      os::SharedTarget{target.title, target.rect.x0, target.rect.y0, target.rect.x1,
                                       target.rect.y1, target.until_ms, target.display, target.scale});
}

void paint_overlay(OverlayTarget& target, const OverlayFrame& frame) {
    if (!place_overlay(target, frame)) return;
    // The ring is not drawn in this build: the placed window lets every
    // click through and shows nothing; the session judges clicks against
    // the target.
    publish_target(target);
    target.repaint_soon = false;
}

}  // namespace app::show
