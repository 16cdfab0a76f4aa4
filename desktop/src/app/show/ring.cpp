/*
 * Computes the ring, arrow and label rectangles for the Show me overlay using arithmetic only. The
 * ring is the target plus padding, fitted into the display less a margin, and it grows by up to 8%
 * with the pulse. The arrow and the label are laid out along the line from the ring's centre
 * towards the display's middle. The session calls it at pulse 0 to build the box that clicks are
 * judged against.
 */
#include "app/show/ring.h"

#include <algorithm>
#include <cmath>

namespace app::show {

namespace {

using windows::Point;
using windows::Rect;

// Into [lo, hi]; lo wins when the range is empty.
float clamp_into(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

Point clamp_into(Point p, const Rect& area) {
    return {clamp_into(p.x, area.x0, area.x1), clamp_into(p.y, area.y0, area.y1)};
}

}  // namespace

OverlayRing ring_rect(const os::DisplayRect& display, float scale, const windows::Rect& target, float pulse) {
    const float s = scale;
    const float p = pulse > 0 ? std::min(pulse, 1.0f) : 0.0f;  // NaN counts as 0
    const Rect d{display.x, display.y, display.x + display.width, display.y + display.height};

    // At scale 1 on a 1920x1080 display the margin is min(9, 135) = 9, which leaves an inner area
    // of 1902x1062.
    const float margin = std::min(9 * s, 0.125f * std::min(display.width, display.height));
    const Rect inner = d.grown(-margin);
    const float avail_w = inner.width();
    const float avail_h = inner.height();

    // The padding is 16*s, the size is at least 44*s, and it is at most the inner side divided by
    // 1.08 so that the pulse's 8% growth still fits. A 100x20 target at scale 1 gives 116x44, and
    // 125.28x47.52 at its largest.
    const float base_w = std::min(std::max(target.width() + 16 * s, 44 * s), avail_w / 1.08f);
    const float base_h = std::min(std::max(target.height() + 16 * s, 44 * s), avail_h / 1.08f);
    const float big_w = std::min(1.08f * base_w, avail_w);
    const float big_h = std::min(1.08f * base_h, avail_h);

    // The box the ring fills at its largest, kept inside the inner area.
    const Point c = target.centre();
    // The box is placed for the largest ring so that pulsing grows the ring around a fixed centre.
    // If big_w equals avail_w the range shrinks to one value and lo is used.
    const float box_x = clamp_into(c.x - big_w / 2, inner.x0, inner.x1 - big_w);
    const float box_y = clamp_into(c.y - big_h / 2, inner.y0, inner.y1 - big_h);
    const Point centre{box_x + big_w / 2, box_y + big_h / 2};

    const float grow = 1 + 0.08f * p;
    const float ring_w = base_w * grow;
    const float ring_h = base_h * grow;
    OverlayRing out;
    out.ring = {centre.x - ring_w / 2, centre.y - ring_h / 2, centre.x + ring_w / 2, centre.y + ring_h / 2};

    // The arrow points from the display's middle at the ring; a ring at the
    // middle gets it from the lower right.
    const Point middle = d.centre();
    const float vx = middle.x - centre.x;
    const float vy = middle.y - centre.y;
    const float length = std::hypot(vx, vy);
    Point a{0.6f, 0.8f};
    // Below 40*s the direction from the centre is not used, and the fixed unit vector (0.6, 0.8)
    // takes its place. A ring centred at (100,100) on a 1920x1080 display instead gets a ≈ (0.89,
    // 0.46).
    if (length >= 40 * s) a = {vx / length, vy / length};

    const Rect arrow_area = d.grown(-30 * s);
    // The tip lies 14*s beyond half the ring's longer side at rest and 24*s beyond it at full
    // pulse. The tail is then 170*s further along the same direction; both are clamped 30*s inside
    // the display.
    const float reach = (14 + 10 * p) * s + std::max(ring_w, ring_h) / 2;
    out.tip = clamp_into(Point{centre.x + a.x * reach, centre.y + a.y * reach}, arrow_area);
    out.tail = clamp_into(Point{out.tip.x + a.x * 170 * s, out.tip.y + a.y * 170 * s}, arrow_area);

    const float label_w = std::min(220 * s, avail_w);
    const float label_h = std::min(36 * s, avail_h);
    const float label_x = clamp_into(out.tail.x + 40 * s * a.x - label_w / 2, inner.x0, inner.x1 - label_w);
    const float label_y = clamp_into(out.tail.y + 26 * s * a.y - label_h / 2, inner.y0, inner.y1 - label_h);
    out.label = {label_x, label_y, label_x + label_w, label_y + label_h};
    return out;
}

}  // namespace app::show
