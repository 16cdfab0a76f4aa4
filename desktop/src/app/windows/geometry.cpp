/*
 * Computes window places and sizes in points from monitor rectangles, with no toolkit state.
 * Placement starts from monitor_at, which picks the monitor holding a point. The pill, panel, card
 * and crop then clamp into that monitor's rectangle, keeping kEdgeMargin above and below. Heights
 * that come back from content reports pass through panel_height_after, or through the remembered
 * value card_place takes, before they are used for the next frame's placement.
 */
#include "app/windows/geometry.h"

#include <algorithm>
#include <cmath>

namespace app::windows {

Rect monitor_at(const std::vector<Rect>& monitors, Point point) {
    // Containment is half-open, so a point on a shared border belongs to the monitor to its right
    // or below.
    for (const Rect& monitor : monitors)
        if (monitor.contains(point)) return monitor;
    return monitors.empty() ? kFallbackMonitor : monitors.front();
}

Rect pill_monitor(const std::vector<Rect>& monitors, const std::optional<Rect>& outer) {
    return monitor_at(monitors, outer ? outer->centre() : Point{0, 0});
}

Point pill_place(const Rect& monitor, model::Edge edge, float pill_top, float height) {
    float x = edge == model::Edge::Right ? monitor.x1 - kPillWidth - kSideGap : monitor.x0 + kSideGap;
    // pill_top is a share of the height measured up from the bottom. On a 0–1080 monitor, 0.72
    // puts the top at 302.4 before the clamp to between 8 and 1072 minus the height.
    float y = monitor.y1 - pill_top * monitor.height();
    y = std::min(y, monitor.y1 - height - kEdgeMargin);
    y = std::max(y, monitor.y0 + kEdgeMargin);
    return {x, y};
}

Point snap_point(Point from, Point to, double elapsed) {
    double t = std::clamp(elapsed / kSnapSeconds, 0.0, 1.0);
    // Cubic ease-out: halfway through the time, t is 0.5 and e is 0.875, so the pill has covered
    // seven eighths of the way.
    double e = 1.0 - std::pow(1.0 - t, 3.0);
    return {static_cast<float>(from.x + e * (to.x - from.x)),
            static_cast<float>(from.y + e * (to.y - from.y))};
}

Drop drop_at(Point position, const Rect& monitor) {
    Drop drop;
    float middle = (monitor.x0 + monitor.x1) / 2;
    // For example, a pill at x 930 on a 0–1920 monitor has its centre at 955, left of 960, so it
    // goes to the left edge.
    drop.edge = position.x + kPillWidth / 2 >= middle ? model::Edge::Right : model::Edge::Left;
    // A monitor without height gives a share of 1. Shares are clamped to 0.1–1.0, so a drop below
    // the bottom stores 0.1.
    float share = monitor.height() > 0 ? (monitor.y1 - position.y) / monitor.height() : 1.0f;
    drop.pill_top = std::min(std::max(share, 0.1f), 1.0f);
    return drop;
}

float panel_height(float remembered, const Rect& monitor) {
    // Zero or a negative remembered height means nothing has been reported yet, so 200 is used.
    float height = remembered > 0 ? remembered : 200;
    return std::min(height, monitor.height() - 16);
}

Point panel_position(Point pill, float pill_width, model::Edge edge, float height, const Rect& monitor) {
    // A 10-point gap separates the panel from the pill, on the side away from the edge.
    float x = edge == model::Edge::Right ? pill.x - kPanelWidth - 10 : pill.x + pill_width + 10;
    float y = std::min(pill.y, monitor.y1 - height - kEdgeMargin);
    y = std::max(y, monitor.y0 + kEdgeMargin);
    return {x, y};
}

std::optional<float> panel_clear_of(const Rect& panel, const Rect& target, const Rect& monitor) {
    if (!panel.grown(16).overlaps(target)) return std::nullopt;
    // A target on the left half sends the panel to the right side and the other way round. The
    // final clamps keep x on the monitor even when it is narrower than 380.
    float x = target.centre().x < monitor.centre().x ? monitor.x1 - kPanelWidth - 16 : monitor.x0 + 16;
    x = std::max(x, monitor.x0);
    return std::min(x, std::max(monitor.x0, monitor.x1 - kPanelWidth));
}

float panel_height_after(float remembered, float reported, float largest) {
    // Ignoring sub-half-point changes stops the panel from resizing over and over as reports round
    // up and down.
    if (std::abs(reported - remembered) <= 0.5f) return remembered;
    return std::min(reported, largest);
}

Rect tip_rect(Point pill, model::Edge edge, const Rect& anchor, Size text) {
    float width = text.width + 16;
    float height = text.height + 10;
    float x = edge == model::Edge::Right ? pill.x - width - 8 : pill.x + kPillWidth + 8;
    // The anchor's centre is relative to the pill's top-left, so it is added to the pill's y.
    float y = pill.y + anchor.centre().y - height / 2;
    return {x, y, x + width, y + height};
}

Point menu_position(Point anchor, model::Edge edge, float width) {
    return {edge == model::Edge::Right ? anchor.x - width - 4 : anchor.x + 4, anchor.y};
}

Size menu_size(float widest_label, int rows, int separators, bool any_label) {
    return {any_label ? widest_label + 46 : 46, 22.0f * rows + 9.0f * separators + 10};
}

Placement select_window(const Rect& display_px, float scale) {
    Rect points = display_px.divided(scale);
    // One pixel, 1/scale in points, is taken off the height.
    return {{points.x0, points.y0}, {points.width(), points.height() - 1 / scale}};
}

namespace {

std::uint32_t picture_edge(std::uint32_t size, float at, float from, float span) {
    // A window position is mapped to a picture column or row and rounded. With size 1000 over a
    // 500-wide window, position 250 gives 500. The result is clamped to 0–size.
    double edge = std::round(static_cast<double>(size) * (at - from) / span);
    return static_cast<std::uint32_t>(std::clamp(edge, 0.0, static_cast<double>(size)));
}

}  // namespace

std::optional<Crop> crop_of(const Rect& window, const Rect& selection, std::uint32_t picture_width,
                            std::uint32_t picture_height) {
    float w = window.width();
    float h = window.height();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    std::uint32_t left = picture_edge(picture_width, selection.x0, window.x0, w);
    std::uint32_t right = picture_edge(picture_width, selection.x1, window.x0, w);
    std::uint32_t top = picture_edge(picture_height, selection.y0, window.y0, h);
    std::uint32_t bottom = picture_edge(picture_height, selection.y1, window.y0, h);
    // A selection that rounds to zero width or height, or whose edges cross, gives no crop.
    if (left >= right || top >= bottom) return std::nullopt;
    return Crop{left, top, right - left, bottom - top};
}

CardPlace card_place(const Rect& selection, const std::vector<Rect>& monitors, float remembered,
                     const std::optional<Point>& placed) {
    // Without monitors, the selection grown by 400 on each side stands in as the monitor.
    Rect monitor = monitors.empty() ? selection.grown(400) : monitor_at(monitors, selection.centre());

    CardPlace place;
    place.available = monitor.height() - 16;
    float height = remembered > 0 ? remembered : 300;
    // The floor of 160 comes before the cap, so a monitor with less than 160 available still
    // limits the height.
    place.height = std::min(std::max(height, 160.0f), place.available);

    auto clamp_y = [&](float y) {
        y = std::min(y, monitor.y1 - place.height - kEdgeMargin);
        return std::max(y, monitor.y0 + kEdgeMargin);
    };
    if (placed) {
        place.position = {placed->x, clamp_y(placed->y)};
        return place;
    }
    // The card goes 14 right of the selection, or else 14 to its left. When neither fits, it goes
    // 414 left of the selection's right edge, but no further right than 408 inside the monitor's
    // right side.
    float x = selection.x1 + 14;
    if (x + kCardWidth > monitor.x1 - kEdgeMargin) {
        x = selection.x0 - kCardWidth - 14;
        if (x < monitor.x0 + kEdgeMargin) x = std::min(selection.x1 - kCardWidth - 14, monitor.x1 - 408);
    }
    x = std::max(x, monitor.x0 + kEdgeMargin);
    place.position = {x, clamp_y(selection.y0)};
    return place;
}

}  // namespace app::windows
