/*
 * Draws the busy indicator. spinner_phase turns the clock into a step, spinner_spokes turns that
 * step into each spoke's geometry and dimmed colour, and paint_spinner allocates a square and
 * strokes the spokes in it.
 */
#include "ui/components/spinner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/paint/shapes.h"

namespace components {

int spinner_phase(double now_ms, bool reduce_motion) {
    if (reduce_motion) return 12;
    const double t = std::max(now_ms, 0.0);
    // Example: t = 250 gives floor(3.125) = 3 and 3 mod 12 = 3, so the phase is 9. A negative time
    // is clamped to 0 and gives phase 12.
    const auto k = static_cast<long long>(std::floor(t / 80.0)) % 12;
    return 12 - static_cast<int>(k);
}

std::array<Spoke, 12> spinner_spokes(ImVec2 centre, float s, theme::Rgba color, int phase) {
    std::array<Spoke, 12> out{};
    for (int i = 0; i < 12; ++i) {
        // The brightness runs from 0.2 at index 0 up to 1.0 at index 11. With phase 9, spoke 3
        // gets index 0 and is the dimmest.
        const int index = (phase + i) % 12;
        const float b = 0.2f + 0.8f * static_cast<float>(index) / 11.0f;
        auto ch = [b](std::uint8_t v) {
            // Adding 0.5 rounds each scaled channel to the nearest value, and the min keeps it at
            // 255 or below.
            return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(v) * b + 0.5f));
        };
        // Spoke i points at i × 30 degrees, starting from the positive x axis.
        const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 12.0f;
        const ImVec2 dir(std::cos(a), std::sin(a));
        Spoke& sp = out[static_cast<std::size_t>(i)];
        // Each spoke runs from 0.28 s to 0.47 s from the centre, so it leaves an empty hub in the
        // middle.
        sp.from = ImVec2(centre.x + dir.x * 0.28f * s, centre.y + dir.y * 0.28f * s);
        sp.to = ImVec2(centre.x + dir.x * 0.47f * s, centre.y + dir.y * 0.47f * s);
        sp.width = std::max(s / 10.0f, 1.0f);
        sp.color = {ch(color.r), ch(color.g), ch(color.b), ch(color.a)};
    }
    return out;
}

Response paint_spinner(float size, theme::Rgba color, const ui::Environment& env) {
    Response r = allocate(0, ImVec2(size, size), false);
    ImDrawList* l = ImGui::GetWindowDrawList();
    for (const Spoke& sp :
         spinner_spokes(r.rect.GetCenter(), size, color, spinner_phase(env.now_ms, env.reduce_motion))) {
        paint::draw(l, paint::PathShape{{sp.from, sp.to}, false, std::nullopt, {sp.width, sp.color}});
    }
    return r;
}

}  // namespace components
