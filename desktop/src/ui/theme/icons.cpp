// [SECTION] Names
// [SECTION] Grid primitives
// [SECTION] The icons

#include "ui/theme/icons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace theme {

// [SECTION] Names
namespace {

// Indexed by the IconKind value, so the order must match the enumeration exactly. The
// static_assert below checks only the count.
constexpr std::array<std::string_view, kIconCount> kNames = {
    "Sparkles",      "Layers",      "Plus",        "PointAsk",  "Close",     "Back",          "ChevronDown",
    "ChevronUpDown", "Reply",       "Open",        "Dismiss",   "Mic",       "MicFill",       "Waveform",
    "Send",          "ArrowUp",     "Return",      "Cpu",       "Folder",    "Terminal",      "Window",
    "Copy",          "Check",       "CheckCircle", "Refresh",   "Hourglass", "Warning",       "Reselect",
    "Link",          "TextCursor",  "Wifi",        "Video",     "Photo",     "AccountCircle", "Mail",
    "Play",          "Exclamation", "Power",       "BellBadge", "Bolt",      "Keyboard",      "ArrowToEdge",
    "MenuBar",       "PlayCircle",  "Bubble",      "Paperclip",
};
static_assert(kNames.size() == static_cast<std::size_t>(IconKind::Paperclip) + 1);

constexpr float kPi = std::numbers::pi_v<float>;
// arc() divides its sweep by 20, which is kArcPoints - 1: 21 points make 20 segments. Both values
// must change together.
constexpr int kArcPoints = 21;
// The dark mark drawn over CheckCircle's filled disc, so the check stands out against the icon
// colour.
constexpr Rgba kCheckCircleMark = opaque(0x1E1E1E);

}  // namespace

std::string_view icon_name(IconKind icon) { return kNames[static_cast<std::size_t>(icon)]; }

// [SECTION] Grid primitives
ImVec2 IconContext::at(float gx, float gy) const {
    // Grid units are scaled by width and height separately. For rect Min (100, 50) and a 32 x 32
    // size, grid (12, 6) lands at (116, 58).
    return ImVec2(rect.Min.x + rect.GetWidth() * gx / 24.0f, rect.Min.y + rect.GetHeight() * gy / 24.0f);
}

// Follows width only. A 24-wide rect gives 1.8, and a 10-wide rect gives 0.75, which is raised to
// 0.9 so small icons stay visible.
float IconContext::stroke_width() const { return std::max(0.9f, rect.GetWidth() / 24.0f * 1.8f); }

// Follows width only, like the stroke, so a circle stays round in a non-square rect.
float IconContext::radius(float r) const { return r * rect.GetWidth() / 24.0f; }

std::uint8_t IconContext::corner(float k) const {
    // Width 20 with k = 3 gives 2.5, which rounds to 3. The clamp keeps the cast to 8 bits in
    // range for large rects.
    const float v = std::round(rect.GetWidth() * k / 24.0f);  // std::round: half away from zero
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

namespace {

// A point in 24 x 24 grid units, mapped to pixels only when it reaches the painter.
struct P {
    float x, y;
};

// The primitives of the icon table, drawn through one context.
struct Grid {
    // Held by reference, so a Grid must not outlive its context. paint_icon keeps both on its own
    // stack.
    const IconContext& c;

    // A stroke whose colour is fully transparent is no stroke at all.
    paint::Stroke stroke(Rgba color) const {
        if (color.transparent()) return {};
        return {c.stroke_width(), color};
    }
    paint::Stroke stroke() const { return stroke(c.color); }

    // Turns grid points into pixel positions in their given order, the order the path is drawn.
    std::vector<ImVec2> map(std::initializer_list<P> pts) const {
        std::vector<ImVec2> out;
        out.reserve(pts.size());
        for (P p : pts) out.push_back(c.at(p.x, p.y));
        return out;
    }
    // Open path, no fill, stroked in the icon colour at stroke_width().
    void line(P a, P b) const { c.painter.add(paint::PathShape{map({a, b}), false, std::nullopt, stroke()}); }
    void polyline(std::initializer_list<P> pts, Rgba color) const {
        c.painter.add(paint::PathShape{map(pts), false, std::nullopt, stroke(color)});
    }
    void polyline(std::initializer_list<P> pts) const { polyline(pts, c.color); }
    // Closes the outline back to the first point; it is stroked, not filled.
    void closed(std::initializer_list<P> pts) const {
        c.painter.add(paint::PathShape{map(pts), true, std::nullopt, stroke()});
    }
    // Fills the polygon in the icon colour with no stroke.
    void filled(std::initializer_list<P> pts) const {
        c.painter.add(paint::PathShape{map(pts), true, c.color, {}});
    }
    // Angles are in radians. Screen y grows downward, so increasing angles turn clockwise. Centre
    // (12, 12), r 7, sweep 0 to pi runs from (19, 12) through (12, 19) to (5, 12): the lower half.
    void arc(P centre, float r, float a0, float a1) const {
        std::vector<ImVec2> pts;
        pts.reserve(kArcPoints);
        for (int i = 0; i < kArcPoints; ++i) {
            const float a = a0 + static_cast<float>(i) * (a1 - a0) / 20.0f;
            pts.push_back(c.at(centre.x + r * std::cos(a), centre.y + r * std::sin(a)));
        }
        c.painter.add(paint::PathShape{std::move(pts), false, std::nullopt, stroke()});
    }
    // Outlined circle, with the radius scaled by width.
    void circle(P centre, float r) const {
        c.painter.add(paint::CircleShape{c.at(centre.x, centre.y), c.radius(r), std::nullopt, stroke()});
    }
    // Filled circle with no stroke. The colour can differ from the icon colour.
    void dot(P centre, float r, Rgba color) const {
        c.painter.add(paint::CircleShape{c.at(centre.x, centre.y), c.radius(r), color, {}});
    }
    void dot(P centre, float r) const { dot(centre, r, c.color); }
    // k is the corner radius in grid units, scaled and rounded by corner().
    void box(P a, P b, float k) const {
        c.painter.add(
            paint::RectShape{ImRect(c.at(a.x, a.y), c.at(b.x, b.y)), c.corner(k), std::nullopt, stroke()});
    }
    void filled_box(P a, P b, float k) const {
        c.painter.add(paint::RectShape{ImRect(c.at(a.x, a.y), c.at(b.x, b.y)), c.corner(k), c.color, {}});
    }
    void sparkle(P centre, float r) const { paint_sparkle(c, centre.x, centre.y, r); }
};

// [SECTION] The icons
void draw(const Grid& g, IconKind icon) {
    constexpr float pi = kPi;
    switch (icon) {
        // Three stars of falling radius, which share their geometry with paint_sparkle.
        case IconKind::Sparkles:
            g.sparkle({10, 14}, 8);
            g.sparkle({18.5f, 5.5f}, 4.5f);
            g.sparkle({20, 19}, 2.5f);
            break;
        case IconKind::Layers:
            g.closed({{12, 2.5f}, {22, 8}, {12, 13.5f}, {2, 8}});
            g.polyline({{2, 12.5f}, {12, 18}, {22, 12.5f}});
            g.polyline({{2, 17}, {12, 22.5f}, {22, 17}});
            break;
        case IconKind::Plus:
            g.line({12, 4}, {12, 20});
            g.line({4, 12}, {20, 12});
            break;
        case IconKind::PointAsk:
            g.polyline({{2, 7}, {2, 2}, {7, 2}});
            g.polyline({{10, 2}, {14, 2}, {14, 4}});
            g.polyline({{2, 10}, {2, 14}, {4, 14}});
            g.polyline({{12, 20}, {6, 20}, {6, 6}, {20, 6}, {20, 12}});
            // The closed outline is the pointer arrow, drawn over the dashed selection corners
            // above it.
            g.closed({{14, 12}, {14, 23}, {17, 20}, {20, 24}, {22, 22.5f}, {19, 18.5f}, {23, 18.5f}});
            break;
        case IconKind::Close:
            g.line({5, 5}, {19, 19});
            g.line({19, 5}, {5, 19});
            break;
        case IconKind::Back: g.polyline({{15, 4}, {7, 12}, {15, 20}}); break;
        case IconKind::ChevronDown: g.polyline({{6, 9}, {12, 15}, {18, 9}}); break;
        case IconKind::ChevronUpDown:
            g.polyline({{8, 8}, {12, 4}, {16, 8}});
            g.polyline({{8, 16}, {12, 20}, {16, 16}});
            break;
        case IconKind::Reply:
            g.polyline({{10, 5}, {3, 11}, {10, 17}, {10, 13}});
            g.polyline({{3, 11}, {13, 11}, {18, 13}, {21, 20}, {21, 13}, {18, 8}, {10, 8}, {10, 5}});
            break;
        case IconKind::Open:
            g.polyline({{12, 4}, {4, 4}, {4, 20}, {20, 20}, {20, 12}});
            g.polyline({{12, 12}, {21, 3}, {14, 3}});
            g.line({21, 3}, {21, 10});
            break;
        case IconKind::Dismiss:
        // Dismiss draws the same check mark as Check.
        case IconKind::Check: g.polyline({{4, 12}, {9, 17}, {20, 6}}); break;
        case IconKind::Mic:
        case IconKind::MicFill:
            // The two mic kinds differ only in the capsule: outlined for Mic, filled for MicFill.
            if (icon == IconKind::Mic) {
                g.box({9, 2}, {15, 15}, 3);
            } else {
                g.filled_box({9, 2}, {15, 15}, 3);
            }
            // The lower half-circle around the capsule's foot, as traced in arc().
            g.arc({12, 12}, 7, 0, pi);
            g.line({12, 19}, {12, 23});
            g.line({8, 23}, {16, 23});
            break;
        case IconKind::Waveform:
            g.line({3, 9}, {3, 15});
            g.line({7.5f, 5}, {7.5f, 19});
            g.line({12, 1}, {12, 23});
            g.line({16.5f, 7}, {16.5f, 17});
            g.line({21, 4}, {21, 20});
            break;
        case IconKind::Send:
            g.closed({{3, 3}, {22, 12}, {3, 21}, {7, 12}});
            g.line({7, 12}, {22, 12});
            break;
        case IconKind::ArrowUp:
            g.line({12, 20}, {12, 4});
            g.polyline({{5, 11}, {12, 4}, {19, 11}});
            break;
        case IconKind::Return:
            g.polyline({{20, 5}, {20, 14}, {4, 14}});
            g.polyline({{10, 8}, {4, 14}, {10, 20}});
            break;
        case IconKind::Cpu:
            g.box({6, 6}, {18, 18}, 2);
            g.box({9, 9}, {15, 15}, 1);
            // Three pins on each of the four sides, at grid 8, 12 and 16.
            for (float v : {8.0f, 12.0f, 16.0f}) {
                g.line({v, 2}, {v, 6});
                g.line({v, 18}, {v, 22});
                g.line({2, v}, {6, v});
                g.line({18, v}, {22, v});
            }
            break;
        case IconKind::Folder: g.closed({{2, 6}, {10, 6}, {12, 8}, {22, 8}, {22, 20}, {2, 20}}); break;
        case IconKind::Terminal:
            g.box({2, 4}, {22, 20}, 2);
            g.polyline({{6, 9}, {10, 12}, {6, 15}});
            g.line({12, 15}, {18, 15});
            break;
        case IconKind::Window:
            g.box({2, 4}, {22, 20}, 2);
            g.dot({5, 7}, 0.6f);
            g.dot({8, 7}, 0.6f);
            g.dot({11, 7}, 0.6f);
            break;
        case IconKind::Copy:
            g.box({8, 8}, {21, 22}, 2);
            g.polyline({{16, 8}, {16, 2}, {2, 2}, {2, 16}, {8, 16}});
            break;
        case IconKind::CheckCircle:
            // A disc in the icon colour, with the mark drawn over it in its own colour.
            g.dot({12, 12}, 10);
            g.polyline({{6, 12}, {10, 16}, {18, 8}}, kCheckCircleMark);
            break;
        case IconKind::Refresh:
            // Negative angles lie above the centre, so this is the upper arc. Its arrowhead
            // follows, then the lower arc (0.35 to 2.85) and its arrowhead. The gaps between arcs
            // sit at the left and right.
            g.arc({12, 12}, 8, -2.8f, -0.3f);
            g.polyline({{16, 6.5f}, {20, 9.5f}, {22, 4.5f}});
            g.arc({12, 12}, 8, 0.35f, 2.85f);
            g.polyline({{8, 17.5f}, {4, 14.5f}, {2, 19.5f}});
            break;
        case IconKind::Hourglass:
            g.line({5, 2}, {19, 2});
            g.line({5, 22}, {19, 22});
            // One closed ten-point outline meets itself at (12, 12), which pinches the two bulbs
            // together.
            g.closed(
                {{7, 2}, {17, 2}, {17, 7}, {12, 12}, {17, 17}, {17, 22}, {7, 22}, {7, 17}, {12, 12}, {7, 7}});
            break;
        case IconKind::Warning:
            g.closed({{12, 2}, {23, 21}, {1, 21}});
            g.line({12, 8}, {12, 14});
            g.dot({12, 18}, 0.9f);
            break;
        case IconKind::Reselect:
            g.polyline({{3, 9}, {3, 3}, {9, 3}});
            g.polyline({{15, 3}, {21, 3}, {21, 9}});
            g.polyline({{21, 15}, {21, 21}, {15, 21}});
            g.polyline({{9, 21}, {3, 21}, {3, 15}});
            break;
        case IconKind::Link:
            // The two sweeps are offset half a turn, forming two hooked links. 7.55 exceeds 2 pi,
            // which cos and sin simply wrap.
            g.arc({8, 16}, 5, 0.6f, 4.4f);
            g.arc({16, 8}, 5, 3.75f, 7.55f);
            g.line({7, 17}, {17, 7});
            break;
        case IconKind::TextCursor:
            g.line({12, 3}, {12, 21});
            g.line({8, 3}, {16, 3});
            g.line({8, 21}, {16, 21});
            break;
        case IconKind::Wifi:
            // Arcs centred below the icon. 4.05 to 5.37 spans about 0.66 on each side of 3 pi / 2
            // (about 4.71), which points straight up on screen.
            g.arc({12, 22}, 19, 4.05f, 5.37f);
            g.arc({12, 22}, 13, 4.05f, 5.37f);
            g.arc({12, 22}, 7, 4.05f, 5.37f);
            g.dot({12, 21}, 1.4f);
            break;
        case IconKind::Video:
            g.box({2, 5}, {16, 19}, 3);
            g.closed({{16, 9}, {23, 5}, {23, 19}, {16, 15}});
            break;
        case IconKind::Photo:
            g.box({2, 3}, {22, 21}, 2);
            g.circle({8, 8}, 2);
            g.polyline({{3, 18}, {10, 11}, {15, 16}, {18, 13}, {22, 17}});
            break;
        case IconKind::AccountCircle:
            g.circle({12, 12}, 10);
            g.circle({12, 8.5f}, 3);
            // pi to 2 pi is the upper half-circle: the shoulders, under the head circle above.
            g.arc({12, 20}, 6, pi, 2 * pi);
            break;
        case IconKind::Mail:
            g.box({2, 4}, {22, 20}, 2);
            g.polyline({{3, 6}, {12, 13}, {21, 6}});
            break;
        case IconKind::Play: g.filled({{7, 3}, {22, 12}, {7, 21}}); break;
        case IconKind::Exclamation:
            g.line({12, 3}, {12, 14});
            g.dot({12, 20}, 1.2f);
            break;
        case IconKind::Power:
            // Sweeping from -1 to pi + 1 leaves a gap of about 2.14 radians centred on the top (3
            // pi / 2). The stem drawn next stands in that gap.
            g.arc({12, 13}, 8.5f, -1, pi + 1);
            g.line({12, 2.5f}, {12, 12});
            break;
        case IconKind::BellBadge:
            // The bell dome is the upper half-circle, and the clapper below is a lower
            // half-circle.
            g.arc({11, 11}, 6, pi, 2 * pi);
            g.polyline({{5, 11}, {5, 16}, {3, 18.5f}, {19, 18.5f}, {17, 16}, {17, 11}});
            g.arc({11, 19.5f}, 2.5f, 0, pi);
            // The badge is a filled dot at the top right corner.
            g.dot({19.5f, 4.5f}, 3.5f);
            break;
        case IconKind::Bolt:
            g.closed({{14, 2}, {4, 14}, {11.5f, 14}, {10, 22}, {20, 10}, {12.5f, 10}});
            break;
        case IconKind::Keyboard:
            g.box({2, 6}, {22, 18}, 3);
            // The second row is offset by 1.75 from the first, in the manner of keyboard key rows.
            for (float x : {6.0f, 9.5f, 13.0f, 16.5f}) g.dot({x, 9.5f}, 0.9f);
            for (float x : {7.75f, 11.25f, 14.75f, 18.25f}) g.dot({x, 12.5f}, 0.9f);
            g.line({8, 15.5f}, {16, 15.5f});
            break;
        case IconKind::ArrowToEdge:
            g.line({2, 12}, {17, 12});
            g.polyline({{11, 6}, {17, 12}, {11, 18}});
            g.line({21, 4}, {21, 20});
            break;
        case IconKind::MenuBar:
            g.box({2, 4}, {22, 20}, 2);
            // The filled strip covers the top of the outlined box drawn just before it.
            g.filled_box({2, 4}, {22, 8.5f}, 2);
            break;
        case IconKind::PlayCircle:
            g.circle({12, 12}, 10);
            g.filled({{9.5f, 7.5f}, {16.5f, 12}, {9.5f, 16.5f}});
            break;
        case IconKind::Bubble:
            g.box({2, 3}, {22, 17}, 4);
            g.polyline({{6, 17}, {5, 21.5f}, {11, 17}});
            break;
        case IconKind::Paperclip:
            // Two nested U shapes: the outer one from (16.5, 7) down, round and up to (7.5, 5.5),
            // over the top to (14, 5.5), then an inner U ending at (10, 8).
            g.line({16.5f, 7}, {16.5f, 16});
            g.arc({12, 16}, 4.5f, 0, pi);
            g.line({7.5f, 16}, {7.5f, 5.5f});
            g.arc({10.75f, 5.5f}, 3.25f, pi, 2 * pi);
            g.line({14, 5.5f}, {14, 15.5f});
            g.arc({12, 15.5f}, 2, 0, pi);
            g.line({10, 15.5f}, {10, 8});
            break;
    }
}

}  // namespace

void paint_sparkle(const IconContext& ctx, float cx, float cy, float r) {
    // Axis tips lie at distance r, and the waist points at (plus or minus q, plus or minus q) with
    // q = r / 4. For r = 8 at (10, 14), the top tip is (10, 6) and the north-east waist is (12,
    // 12).
    const float q = r / 4;
    const P centre{cx, cy};
    const P t{cx, cy - r}, rr{cx + r, cy}, b{cx, cy + r}, l{cx - r, cy};
    const P ne{cx + q, cy - q}, se{cx + q, cy + q}, sw{cx - q, cy + q}, nw{cx - q, cy - q};
    const P tris[8][2] = {{t, ne}, {ne, rr}, {rr, se}, {se, b}, {b, sw}, {sw, l}, {l, nw}, {nw, t}};
    // Each triangle joins the centre to two neighbouring outline points. Eight of them fill the
    // concave star as a fan of simple pieces.
    for (const auto& tri : tris) {
        ctx.painter.add(paint::PathShape{
            {ctx.at(centre.x, centre.y), ctx.at(tri[0].x, tri[0].y), ctx.at(tri[1].x, tri[1].y)},
            true,
            ctx.color,
            {}});
    }
}

void paint_icon(paint::Painter& painter, ImRect rect, IconKind icon, Rgba color) {
    // ctx lives until the call ends, which covers the Grid that refers to it.
    const IconContext ctx{painter, rect, color};
    draw(Grid{ctx}, icon);
}

}  // namespace theme
