// The places and sizes of the desktop's windows, in screen points (pixels
// divided by the scale, y down): the edge pill against a monitor's work area,
// the panel beside it, the tip, the menu, the Point & Ask select window with
// its crop, and the card beside the selection. Pure arithmetic, no toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/enums.h"

namespace app::windows {

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle by its corners, (x0, y0) top-left, (x1, y1) bottom-right.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    Point centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    Rect grown(float by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    Rect divided(float scale) const { return {x0 / scale, y0 / scale, x1 / scale, y1 / scale}; }
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool operator==(const Rect&) const = default;
};

inline constexpr float kPillWidth = 50;
inline constexpr float kPillCollapsed = 50;
inline constexpr float kPillExpanded = 213;
inline constexpr float kSideGap = 10;    // between the pill and the monitor's side
inline constexpr float kEdgeMargin = 8;  // to the monitor's top and bottom
inline constexpr Rect kFallbackMonitor{0, 0, 1920, 1080};

// The monitor whose rectangle holds `point`, else the first, else the
// fallback 1920 x 1080 at (0, 0).
Rect monitor_at(const std::vector<Rect>& monitors, Point point);
// The pill's monitor: the one holding the centre of the window's outer
// rectangle, (0, 0) when that is unknown.
Rect pill_monitor(const std::vector<Rect>& monitors, const std::optional<Rect>& outer);

// Where the pill of this height stands on the monitor: 60 in from the right
// side or 10 from the left, its top at `pill_top` of the height measured up
// from the bottom, kept 8 inside the top and bottom.
Point pill_place(const Rect& monitor, model::Edge edge, float pill_top, float height);

// The snap animation after a drop: 0.18 s, ease-out cubic from `from` to
// `to`; `elapsed` in seconds.
inline constexpr double kSnapSeconds = 0.18;
Point snap_point(Point from, Point to, double elapsed);

// What a drop at `position` (the pill's top-left corner) stores: the edge
// nearer the pill's centre (the middle counts as right) and its top as a
// share of the height up from the bottom, 0.1 to 1.0.
struct Drop {
    model::Edge edge = model::Edge::Right;
    float pill_top = 0.72f;
};
Drop drop_at(Point position, const Rect& monitor);

// The panel: 380 wide, its remembered content height (200 before the first
// report) capped at the monitor height - 16, beside the pill on the side
// away from the edge.
inline constexpr float kPanelWidth = 380;
float panel_height(float remembered, const Rect& monitor);
Point panel_position(Point pill, float pill_width, model::Edge edge, float height, const Rect& monitor);
// The panel's x moved clear of a Show me target (both in points) that its
// rectangle grown by 16 overlaps; none when it does not.
std::optional<float> panel_clear_of(const Rect& panel, const Rect& target, const Rect& monitor);
// The panel height after a content report: changes of 0.5 or less are kept
// out; capped at the largest allowed height.
float panel_height_after(float remembered, float reported, float largest);

// The tip, centred on the pill element it names, 8 from the pill on the
// side away from the edge; its text measured in points.
Rect tip_rect(Point pill, model::Edge edge, const Rect& anchor, Size text);

// The menu beside its anchor, on the side away from the edge.
Point menu_position(Point anchor, model::Edge edge, float width);
// Width from the widest label (46 more; 46 when no label), height 22 a row,
// 9 a separator and 10 more.
Size menu_size(float widest_label, int rows, int separators, bool any_label);

// The select window over a display given in pixels: its position and size in
// points, one pixel short of the display's height.
struct Placement {
    Point position;
    Size size;
};
Placement select_window(const Rect& display_px, float scale);

// The part of a W x H picture that a selection covers, both given in the
// window's points with the window's rectangle; none for an empty crop or a
// window without width or height.
struct Crop {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Crop&) const = default;
};
std::optional<Crop> crop_of(const Rect& window, const Rect& selection, std::uint32_t picture_width,
                            std::uint32_t picture_height);

// The card: 400 wide, beside the selection (points) on its monitor's work
// area; its height is the remembered content height (300 before the first
// report), 160 at least, at most the monitor height - 16. A card already
// placed keeps its x and only has its y clamped again.
inline constexpr float kCardWidth = 400;
struct CardPlace {
    Point position;
    float height = 0;
    float available = 0;  // the largest height the content may take
};
CardPlace card_place(const Rect& selection, const std::vector<Rect>& monitors, float remembered,
                     const std::optional<Point>& placed);

}  // namespace app::windows
