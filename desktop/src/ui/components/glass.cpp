/*
 * Builds the glass panel as three paint shapes: the rounded body, a triangle fan for the
 * highlight, and a closed outline. The fan and the outline follow four quarter arcs laid on the
 * rectangle inset by half a point. The radius of those arcs is capped at half the smaller side.
 * Alpha comes from progress, the height fraction, which is 0 at the top and 1 at the bottom.
 */
#include "ui/components/glass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace components {

namespace {

constexpr int kArcPoints = 13;

float progress(const ImRect& r, float y) {
    // The height is floored at 1, so a flat rectangle does not divide by zero.
    return std::clamp((y - r.Min.y) / std::max(r.GetHeight(), 1.0f), 0.0f, 1.0f);
}

std::uint8_t alpha_of(float a) {
    return static_cast<std::uint8_t>(std::lround(255.0f * std::clamp(a, 0.0f, 1.0f)));
}

// Quarter arc of 13 points about (cx, cy), from angle a0 over a quarter turn.
void arc(std::vector<ImVec2>& out, float cx, float cy, float m, float a0) {
    for (int j = 0; j < kArcPoints; ++j) {
        // Twelve steps of pi/24 each, so j = 12 lands exactly on a0 + pi/2.
        const float a = a0 + static_cast<float>(j) * (std::numbers::pi_v<float> / 2) / 12.0f;
        out.emplace_back(cx + m * std::cos(a), cy + m * std::sin(a));
    }
}

}  // namespace

theme::Rgba fade_white(const ImRect& rect, ImVec2 p) {
    const double u = progress(rect, p.y);
    // Traced: u = 0 gives 0.42, u = 0.5 gives 0.10, u = 1 gives 0.10 + 0.08 = 0.18.
    const double a = u <= 0.5 ? 0.42 - 0.64 * u : 0.10 + 0.16 * (u - 0.5);
    return theme::white(alpha_of(a));
}

std::array<paint::Shape, 3> paint_glass_panel(const ImRect& r, float corner, theme::Rgba fill) {
    constexpr float pi = std::numbers::pi_v<float>;
    // The body's radius is a byte, so the corner is rounded and kept within 0..255.
    const auto rounded = static_cast<std::uint8_t>(std::clamp(std::round(corner), 0.0f, 255.0f));
    paint::RectShape body{r, rounded, fill, {}};

    // Example: corner 20 on a 30-tall rectangle gives m = 15, so the arcs never overlap.
    const float m = std::max(std::min({corner, r.GetWidth() / 2, r.GetHeight() / 2}), 0.0f);
    ImRect in = r;
    in.Expand(-0.5f);
    std::vector<ImVec2> tr, br, bl, tl;
    arc(tr, in.Max.x - m, in.Min.y + m, m, -pi / 2);
    arc(br, in.Max.x - m, in.Max.y - m, m, 0);
    arc(bl, in.Min.x + m, in.Max.y - m, m, pi / 2);
    arc(tl, in.Min.x + m, in.Min.y + m, m, pi);

    // The highlight: a fan from the centre over the upper half's outline.
    paint::MeshShape fan;
    const float mid = r.GetCenter().y;
    std::vector<ImVec2> rim = tr;
    rim.emplace_back(in.Max.x, mid);
    rim.emplace_back(in.Min.x, mid);
    rim.insert(rim.end(), tl.begin(), tl.end());
    fan.positions.push_back(r.GetCenter());
    // The centre is transparent. A rim point gets 0.1 × (1 − 2u): alpha 26 at the top, falling to
    // 0 at half height and below.
    fan.colors.push_back({0, 0, 0, 0});
    for (const ImVec2& p : rim) {
        const float u = progress(r, p.y);
        fan.positions.push_back(p);
        fan.colors.push_back(theme::white(alpha_of(std::max(1.0 - 2.0 * u, 0.0) * 0.1)));
    }
    const auto n = static_cast<std::uint32_t>(rim.size());
    for (std::uint32_t k = 1; k <= n; ++k) {
        // Rim vertices are 1..n; k % n + 1 takes the last triangle back to vertex 1, closing the
        // fan.
        fan.indices.insert(fan.indices.end(), {0u, k, k % n + 1});
    }

    paint::GradientPathShape outline;
    outline.closed = true;
    outline.width = 1;
    // Appending the arcs in this order walks the rim once around, which the closed path joins back
    // to its start.
    for (const auto* part : {&tr, &br, &bl, &tl})
        outline.points.insert(outline.points.end(), part->begin(), part->end());
    for (const ImVec2& p : outline.points) outline.colors.push_back(fade_white(r, p));
    return {paint::Shape{std::move(body)}, paint::Shape{std::move(fan)}, paint::Shape{std::move(outline)}};
}

}  // namespace components
