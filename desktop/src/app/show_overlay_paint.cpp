#include "app/show_overlay_paint.h"

#include <imgui.h>

namespace app::show {

OverlayPainted paint_overlay(const OverlayTarget& target, Instant now, bool reduced_motion) {
    OverlayPainted out;
    const ImGuiIO& io = ImGui::GetIO();
    out.pixels = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const double seconds = std::chrono::duration<double>(now - target.shown_at).count();
    OverlayDrawing frame = overlay_drawing(target.display, target.scale, target.rect, target.step, seconds,
                                           reduced_motion, out.pixels, ImVec2(0, 0));
    draw_overlay(ImGui::GetBackgroundDrawList(), frame);
    out.repaint = frame.repaint;
    out.frame = std::move(frame);
    return out;
}

}  // namespace app::show
