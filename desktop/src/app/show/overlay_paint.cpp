/*
 * Drives one overlay frame: the window is kept placed over the target's display, drawn only once
 * placed, and the target is published after each drawn frame. place_overlay reuses `placed_at`
 * both as the time of the last placement attempt and to time re-placement, and paint_overlay reads
 * the framebuffer scale as the window's pixels per point.
 */
#include "app/show/overlay_paint.h"

#include <imgui.h>

#include "app/show/shared_target.h"

namespace app::show {

bool place_overlay(OverlayTarget& target, Instant now, const PlaceWindow& place) {
    // While unplaced, a placement is tried every frame; once placed, again only after kPlaceEvery.
    // An empty `place` function counts as a failed placement.
    if (!target.placed || now - target.placed_at >= kPlaceEvery) {
        target.placed = place && place(target.title, target.display);
        target.placed_at = now;
    }
    if (target.placed) return true;
    // Worked out again on each unplaced frame: shown at 0 and still unplaced at 800 ms raises it,
    // and it stays false up to 750 ms.
    target.placement_failed = now - target.shown_at > kPlaceDeadline;
    return false;
}

void publish_target(const OverlayTarget& target) {
    if (!target.slot) return;
    set_shared_target(*target.slot,
                      os::SharedTarget{target.title, target.rect.x0, target.rect.y0, target.rect.x1,
                                       target.rect.y1, target.until_ms, target.display, target.scale});
}

OverlayPainted paint_overlay(OverlayTarget& target, Instant now, const PlaceWindow& place) {
    OverlayPainted out;
    if (!place_overlay(target, now, place)) {
        // A frame comes again soon even under reduced motion, so placement keeps being retried.
        out.repaint = kOverlayRepaint;
        return out;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // A zero or negative framebuffer scale falls back to one pixel per point.
    const float pixels = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const double seconds = std::chrono::duration<double>(now - target.shown_at).count();
    OverlayDrawing drawing = overlay_drawing(target.display, target.scale, target.rect, target.step, seconds,
                                             target.reduced_motion, pixels, ImVec2(0, 0));
    draw_overlay(ImGui::GetBackgroundDrawList(), drawing);
    publish_target(target);
    out.repaint = drawing.repaint;
    out.drawing = std::move(drawing);
    return out;
}

}  // namespace app::show
