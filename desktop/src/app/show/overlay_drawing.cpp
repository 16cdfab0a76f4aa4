/*
 * Maps the ring, arrow and label from screen pixels into the overlay window's points, draws them
 * with ImGui, and turns the same geometry into row spans for the window's bounding shape.
 * overlay_drawing builds one OverlayDrawing; draw_overlay reads it in points, while overlay_spans
 * multiplies it by `pixels` to work in window pixels. The spans come from intersecting each pixel
 * row with rounded rectangles and polygons, merging the pixel ranges and stacking rows that match
 * into taller rectangles.
 */
#include "app/show/overlay_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace app::show {

namespace {

using windows::Point;
using windows::Rect;

// Faint premultiplied orange; the three glow strokes overlap near the ring's line, so the glow
// gets denser towards it.
constexpr theme::Rgba kGlow{13, 8, 0, 13};  // premultiplied
constexpr theme::Rgba kShade = theme::black(140);
constexpr theme::Rgba kOrange{255, 149, 0, 255};
constexpr theme::Rgba kLabelEdge = theme::black(90);

// Radii are rounded and clamped to [0, 255]; 12 × 1.5 gives 18.
float corner_of(float radius) { return std::clamp(std::round(radius), 0.0f, 255.0f); }

ImVec2 vec(Point p) { return {p.x, p.y}; }

// The arrow's triangle: apex at the tip, its base 0.866 x side back along the
// arrow; none when the arrow has no length.
struct Triangle {
    ImVec2 apex, left, right;
};
// Takes the unit direction from tail to tip and sets the side to 28 e. The base is pulled back
// 0.866 × side, the height of an equilateral triangle, and the corners are ±side/2 along the
// normal (-ay, ax). With e 1, tail (0,0) and tip (100,0): base (75.75, 0), left (75.75, 14), right
// (75.75, -14).
std::optional<Triangle> arrow_head(const OverlayDrawing& f) {
    const float dx = f.ring.tip.x - f.ring.tail.x;
    const float dy = f.ring.tip.y - f.ring.tail.y;
    const float length = std::hypot(dx, dy);
    // The negated test also turns away a NaN length.
    if (!(length > 1e-3f)) return std::nullopt;
    const float ax = dx / length, ay = dy / length;
    const float side = 28 * f.e;
    const ImVec2 base{f.ring.tip.x - ax * 0.866f * side, f.ring.tip.y - ay * 0.866f * side};
    return Triangle{vec(f.ring.tip),
                    {base.x - ay * side / 2, base.y + ax * side / 2},
                    {base.x + ay * side / 2, base.y - ax * side / 2}};
}

// [from, to] in x along one row; empty when from > to.
struct Interval {
    // The default {0, -1} is the empty interval.
    float from = 0, to = -1;
};

// Near the top or bottom, dy is how far y reaches into the corner zone, and the row is inset by
// rad - sqrt(rad² - dy²). For a 100 × 50 box at the origin, radius 10 and y 2: dy 8, sqrt(36) = 6,
// inset 4, so [4, 96]. The radius is clamped to half the shorter side.
Interval rounded_row(const Rect& r, float radius, float y) {
    if (r.width() <= 0 || r.height() <= 0 || y < r.y0 || y > r.y1) return {};
    const float rad = std::clamp(radius, 0.0f, std::min(r.width(), r.height()) / 2);
    float dy = 0;
    if (y < r.y0 + rad) dy = r.y0 + rad - y;
    if (y > r.y1 - rad) dy = y - (r.y1 - rad);
    const float inset = rad - std::sqrt(std::max(0.0f, rad * rad - dy * dy));
    return {r.x0 + inset, r.x1 - inset};
}

// Crosses each edge with the row and keeps only the leftmost and rightmost crossing, so each
// polygon gives one interval per row. Horizontal edges are skipped, and a row that crosses no edge
// is empty.
Interval polygon_row(const std::vector<ImVec2>& poly, float y) {
    Interval out{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const ImVec2 p = poly[i], q = poly[(i + 1) % poly.size()];
        if (p.y == q.y || y < std::min(p.y, q.y) || y > std::max(p.y, q.y)) continue;
        const float x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
        out.from = std::min(out.from, x);
        out.to = std::max(out.to, x);
    }
    return out.from <= out.to ? out : Interval{};
}

Rect scaled(const Rect& r, float by) { return {r.x0 * by, r.y0 * by, r.x1 * by, r.y1 * by}; }

}  // namespace

// A zero, negative or NaN time gives 0; at 0.7 s cos(π) = -1 gives 1, and at 1.4 s it is back at
// 0.
float overlay_pulse(double seconds, bool reduced_motion) {
    if (reduced_motion || !(seconds > 0)) return 0;
    return static_cast<float>((1 - std::cos(seconds * std::numbers::pi / 0.7)) / 2);
}

OverlayDrawing overlay_drawing(const os::DisplayRect& display, float scale, const windows::Rect& target,
                               std::uint64_t step, double seconds, bool reduced_motion, float k,
                               ImVec2 origin) {
    // A zero, negative or NaN k falls back to 1, which also keeps the division in `map` finite.
    if (!(k > 0)) k = 1;
    const OverlayRing r = ring_rect(display, scale, target, overlay_pulse(seconds, reduced_motion));
    // Subtracts the display's corner, divides by k and adds the origin; with the display at x
    // 1920, k 2 and origin 0, screen x 2020 maps to 50.
    auto map = [&](Point p) {
        return Point{(p.x - display.x) / k + origin.x, (p.y - display.y) / k + origin.y};
    };
    auto map_rect = [&](const Rect& rect) {
        const Point a = map({rect.x0, rect.y0});
        const Point b = map({rect.x1, rect.y1});
        return Rect{a.x, a.y, b.x, b.y};
    };
    OverlayDrawing f;
    f.ring = {map_rect(r.ring), map_rect(r.label), map(r.tip), map(r.tail)};
    // Sizes are written for scale 1 in points; with scale 2 on a k 2 window, e is 1.
    f.e = scale / k;
    f.pixels = k;
    f.label = "Pyrvane \u00b7 Step " + std::to_string(step);
    // Under reduced motion no repaint is asked for, since nothing moves between frames.
    if (!reduced_motion) f.repaint = kOverlayRepaint;
    return f;
}

void draw_overlay(ImDrawList* list, const OverlayDrawing& f) {
    const float e = f.e;
    const Rect& ring = f.ring.ring;
    const float corner = corner_of(12 * e);
    const struct {
        float width;
        theme::Rgba color;
    } strokes[] = {{28 * e, kGlow}, {20 * e, kGlow}, {12 * e, kGlow}, {10 * e, kShade}, {6 * e, kOrange}};
    for (const auto& s : strokes) {
        list->PathRect({ring.x0, ring.y0}, {ring.x1, ring.y1}, corner);
        list->PathStroke(theme::to_imgui(s.color), ImDrawFlags_Closed, s.width);
    }

    const auto head = arrow_head(f);
    // The shade line is drawn under the orange one; with no head the loop breaks at once, so a
    // zero-length arrow draws neither line nor triangle.
    for (const auto& [width, color] : {std::pair{13 * e, kShade}, std::pair{8 * e, kOrange}}) {
        if (!head) break;
        list->AddLine(vec(f.ring.tail), vec(f.ring.tip), theme::to_imgui(color), width);
        list->AddTriangle(head->apex, head->left, head->right, theme::to_imgui(color), width);
    }

    const Rect& label = f.ring.label;
    // A corner of half the label's height makes its ends round.
    const float round = corner_of(label.height() / 2);
    list->AddRectFilled({label.x0, label.y0}, {label.x1, label.y1}, theme::to_imgui(kOrange), round);
    list->AddRect({label.x0, label.y0}, {label.x1, label.y1}, theme::to_imgui(kLabelEdge), round, 0, 1 * e);
    const text::Layout text = text::layout_line(f.label, theme::Face::Semibold, 17 * e, theme::black(255));
    const Point c = label.centre();
    // The text is centred on the label's centre.
    text::paint(list, ImVec2(c.x - text.size.x / 2, c.y - text.size.y / 2), text);
}

std::vector<os::x11_shape::Span> overlay_spans(const OverlayDrawing& f, int width, int height) {
    std::vector<os::x11_shape::Span> out;
    const float pixels = f.pixels;
    // An empty or zero-sized window, or a non-positive or NaN pixel ratio, gives no spans.
    if (width <= 0 || height <= 0 || !(pixels > 0)) return out;
    // Everything in window pixels. The ring shows its shaded band (the glow
    // outside it stays faint enough to leave out), the arrow its shaded line
    // and head, the label its rectangle with the outline.
    const float e = f.e * pixels;
    const Rect ring = scaled(f.ring.ring, pixels);
    const float corner = corner_of(12 * f.e) * pixels;
    // The shade stroke is 10 e wide and centred on the ring's path, so the band reaches 5 e each
    // way; the outer radius grows and the inner one shrinks by the band, keeping the band's width
    // even around the corners.
    const float band = 5 * e;
    const Rect outer = ring.grown(band);
    const Rect inner = ring.grown(-band);
    // Growing by 0.5 e takes in the outer half of the label's 1 e outline.
    const Rect label = scaled(f.ring.label, pixels).grown(0.5f * e);
    const float label_corner = corner_of(f.ring.label.height() / 2) * pixels + 0.5f * e;

    std::vector<std::vector<ImVec2>> polygons;
    const ImVec2 tip{f.ring.tip.x * pixels, f.ring.tip.y * pixels};
    const ImVec2 tail{f.ring.tail.x * pixels, f.ring.tail.y * pixels};
    if (const auto head = arrow_head(f)) {
        const float dx = tip.x - tail.x, dy = tip.y - tail.y;
        const float length = std::hypot(dx, dy);
        // The normal is 6.5 e long, half the 13 e shade line, so the quad covers that line's full
        // width.
        const float nx = -dy / length * 6.5f * e, ny = dx / length * 6.5f * e;
        polygons.push_back({{tail.x + nx, tail.y + ny},
                            {tip.x + nx, tip.y + ny},
                            {tip.x - nx, tip.y - ny},
                            {tail.x - nx, tail.y - ny}});
        // The outlined triangle reaches 6.5 e beyond its sides: its corners
        // move twice that away from its middle.
        const ImVec2 pts[3] = {{head->apex.x * pixels, head->apex.y * pixels},
                               {head->left.x * pixels, head->left.y * pixels},
                               {head->right.x * pixels, head->right.y * pixels}};
        const ImVec2 mid{(pts[0].x + pts[1].x + pts[2].x) / 3, (pts[0].y + pts[1].y + pts[2].y) / 3};
        std::vector<ImVec2> grown;
        for (const ImVec2& p : pts) {
            const float vx = p.x - mid.x, vy = p.y - mid.y;
            const float d = std::hypot(vx, vy);
            // A corner on the centroid stays where it is rather than dividing by zero.
            grown.push_back(d > 0 ? ImVec2(p.x + vx / d * 13 * e, p.y + vy / d * 13 * e) : p);
        }
        polygons.push_back(std::move(grown));
    }

    std::vector<Interval> row;
    std::vector<os::x11_shape::Span> previous;  // the spans of the band being grown
    auto flush = [&] { out.insert(out.end(), previous.begin(), previous.end()); };
    for (int y = 0; y < height; ++y) {
        // Each row is sampled at its pixel centre.
        const float yc = static_cast<float>(y) + 0.5f;
        row.clear();
        const Interval o = rounded_row(outer, corner + band, yc);
        const Interval i = rounded_row(inner, std::max(0.0f, corner - band), yc);
        // When the inner row is empty, because the band is wider than the ring there, the whole
        // outer row is kept.
        if (o.from <= o.to) {
            if (i.from <= i.to) {
                row.push_back({o.from, i.from});
                row.push_back({i.to, o.to});
            } else {
                row.push_back(o);
            }
        }
        row.push_back(rounded_row(label, label_corner, yc));
        for (const auto& poly : polygons) row.push_back(polygon_row(poly, yc));

        // Pixels whose centres lie inside, merged along the row.
        std::vector<std::pair<int, int>> pixels_in;  // [first, last]
        for (const Interval& v : row) {
            if (v.from > v.to) continue;
            // A pixel counts when its centre x + 0.5 lies in [from, to]; from 10.2 and to 20.7
            // give pixels 10 to 20, clamped to the window.
            const int first = std::max(0, static_cast<int>(std::ceil(v.from - 0.5f)));
            const int last = std::min(width - 1, static_cast<int>(std::floor(v.to - 0.5f)));
            if (first <= last) pixels_in.emplace_back(first, last);
        }
        // Sorting by the first pixel lets one pass merge overlapping ranges, and ranges that
        // merely touch merge too.
        std::sort(pixels_in.begin(), pixels_in.end());
        std::vector<os::x11_shape::Span> spans;
        for (const auto& [first, last] : pixels_in) {
            if (!spans.empty() && first <= spans.back().x + spans.back().width) {
                spans.back().width = std::max(spans.back().width, last + 1 - spans.back().x);
            } else {
                spans.push_back({first, y, last + 1 - first, 1});
            }
        }
        // Rows alike grow one band of rectangles.
        const bool same =
            !previous.empty() && spans.size() == previous.size() &&
            std::equal(spans.begin(), spans.end(), previous.begin(),
                       [](const auto& a, const auto& b) { return a.x == b.x && a.width == b.width; });
        // A row whose spans match the previous band in x and width adds one to each span's height;
        // 40 identical rows become spans 40 high. An empty row never extends a band, and flushing
        // an empty band adds nothing.
        if (same) {
            for (auto& s : previous) ++s.height;
        } else {
            flush();
            previous = std::move(spans);
        }
    }
    // The last band is still held in `previous` and is written here.
    flush();
    return out;
}

}  // namespace app::show
