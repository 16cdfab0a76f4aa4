/*
 * Drives the main window each frame in two steps. pill_window_work runs before the pill's body is
 * drawn: it refreshes the monitors, applies the clipboard, show, hide and close, retries styling,
 * follows hover, and sends size and position only when they change. pill_after_body then reads the
 * body's answer to open the menu, time the tip and move the pill under a drag. PillWindow carries
 * the state between the two steps and between frames: the last sent size and position, the leave
 * timer, the drag's starting points and the snap start. A finished drag returns a Drop and starts
 * the snap that pill_window_work plays.
 */
#include "app/windows/pill_window.h"

#include <cmath>

#include "model/debug_log.h"

namespace app::windows {

namespace {

constexpr std::chrono::seconds kMonitorRefresh{2};

std::string format_point(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

void refresh_monitors(PillWindow& pill, WindowLayer& layer, const PillInputs& in) {
    // Work areas are read again only every 2 seconds; the first call always reads them.
    if (pill.monitors_at && in.now - *pill.monitors_at < kMonitorRefresh) return;
    pill.monitors.clear();
    // Work areas arrive in pixels and are divided by the scale into points; a zero or negative
    // scale counts as 1.
    float scale = in.scale > 0 ? in.scale : 1.0f;
    for (const Rect& area : layer.work_areas()) pill.monitors.push_back(area.divided(scale));
    pill.monitors_at = in.now;
}

void follow_hover(PillWindow& pill) {
    // While dragging, the hover state is frozen, so the pill keeps its height under the pointer.
    if (pill.dragging) return;
    if (pill.pointer) {
        pill.leave_started.reset();
        if (!pill.hovered) {
            pill.hovered = true;
            model::debug_line("hover expanded=true");
        }
        return;
    }
    if (!pill.hovered) return;
    // Leaving starts a timer; the pill collapses once the pointer has stayed away more than 0.7 s,
    // and coming back before then cancels the timer.
    if (!pill.leave_started) pill.leave_started = pill.clock;
    if (pill.clock - *pill.leave_started > kHoverLeaveSeconds) {
        pill.hovered = false;
        pill.leave_started.reset();
        model::debug_line("hover expanded=false");
    }
}

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

bool pill_window_work(PillWindow& pill, WindowLayer& layer, const PillInputs& in,
                      std::optional<std::string>& clipboard) {
    refresh_monitors(pill, layer, in);
    if (clipboard) {
        layer.copy_to_clipboard(*clipboard);
        clipboard.reset();
    }
    if (pill.hidden != pill.applied_hidden) {
        pill.applied_hidden = pill.hidden;
        layer.send_main({pill.hidden ? WindowCommand::Kind::Hide : WindowCommand::Kind::Show, {}, {}});
        // After showing again, the window is styled afresh, and the last sent size and position
        // are forgotten so both are sent again this frame.
        if (!pill.hidden) {
            pill.styled = false;
            pill.last_position.reset();
            pill.last_size.reset();
        }
    }
    if (in.quit) layer.send_main({WindowCommand::Kind::Close, {}, {}});
    // Styling is retried every fifth frame until the window is found by its title.
    if (!pill.styled && in.frame % 5 == 0) pill.styled = layer.style_tool_window(kPillTitle, false);

    pill.clock = layer.input_clock();
    pill.outer = layer.main_outer_rect();
    pill.pointer = layer.main_pointer();

    // leave_started is set 3 s ahead: at clock 10 it reads 13, so without the pointer the pill
    // collapses only after 13.7.
    if (pill.hold_hover) {
        pill.hold_hover = false;
        pill.hovered = true;
        pill.leave_started = pill.clock + kHoverHoldSeconds;
    }
    follow_hover(pill);

    bool expanded = pill.hovered || in.dictating || in.panel_open;
    float height = expanded ? kPillExpanded : kPillCollapsed;

    pill.monitor = pill_monitor(pill.monitors, pill.outer);
    Point place = pill_place(pill.monitor, in.edge, in.pill_top, height);
    if (pill.dragging) {
        pill.target = pill.position();
    } else if (pill.snap_started) {
        // The seconds since the drag ended pick the snap's point; once they reach kSnapSeconds,
        // the snap ends and the plain place is used from the next frame.
        double elapsed = std::chrono::duration<double>(in.now - *pill.snap_started).count();
        pill.target = snap_point(pill.snap_from, place, elapsed);
        if (elapsed >= kSnapSeconds) pill.snap_started.reset();
    } else {
        pill.target = place;
    }

    Size size{kPillWidth, height};
    // Minimum, maximum and inner size all get the same value, which pins the window to it; all
    // three are sent only when the height changes.
    if (pill.last_size != size) {
        layer.send_main({WindowCommand::Kind::MinSize, {}, size});
        layer.send_main({WindowCommand::Kind::MaxSize, {}, size});
        layer.send_main({WindowCommand::Kind::InnerSize, {}, size});
        pill.last_size = size;
    }
    // A new position is sent only when the target moves more than half a point from the last one
    // sent.
    if (!pill.last_position || distance(*pill.last_position, pill.target) > 0.5f) {
        layer.send_main({WindowCommand::Kind::OuterPosition, pill.target, {}});
        pill.last_position = pill.target;
    }
    return expanded;
}

std::optional<Drop> pill_after_body(WindowState& windows, WindowLayer& layer, const PillAnswer& answer,
                                    Instant now) {
    PillWindow& pill = windows.pill;
    TipWindow& tip = windows.tip;
    std::optional<std::string> tip_text = answer.tip;
    // The menu's anchor is the right click in screen points: the pill's last sent corner plus the
    // click's offset inside it, with the opening raised by one.
    if (answer.menu_at && pill.last_position) {
        // A menu already open is closed and opened again at the new place.
        windows.menu =
            MenuWindow{true,
                       {pill.last_position->x + answer.menu_at->x, pill.last_position->y + answer.menu_at->y},
                       false,
                       false,
                       windows.menu.opening + 1};
    }
    // No tip while the menu shows: it would stand over the menu's first row.
    if (windows.menu.open) tip_text.reset();
    // Any change of text, including to none, restarts the tip's delay from the pill's clock.
    if (tip_text != tip.text) tip.since = pill.clock;
    tip.text = std::move(tip_text);
    tip.anchor = answer.tip_anchor;
    tip.size = answer.tip_size;

    std::optional<Point> pointer;
    // The pointer in screen points is the window's outer corner plus the pointer's offset in it;
    // it is unknown when either value is.
    if (pill.outer && pill.pointer)
        pointer = Point{pill.outer->x0 + pill.pointer->x, pill.outer->y0 + pill.pointer->y};

    if (answer.drag_started && pointer && pill.last_position) {
        pill.dragging = true;
        pill.drag_start_position = *pill.last_position;
        pill.drag_start_pointer = *pointer;
        pill.snap_started.reset();
        model::debug_line("drag start at " + format_point(*pill.last_position));
    }
    if (answer.dragged && pointer && pill.dragging) {
        // The pill follows the pointer's travel since the press: a start at (1000, 500) with the
        // pointer going from (1020, 510) to (900, 520) gives (880, 510).
        Point moved{pill.drag_start_position.x + pointer->x - pill.drag_start_pointer.x,
                    pill.drag_start_position.y + pointer->y - pill.drag_start_pointer.y};
        layer.send_main({WindowCommand::Kind::OuterPosition, moved, {}});
        pill.last_position = moved;
    }
    if (!answer.drag_stopped) return std::nullopt;
    bool was_dragging = pill.dragging;
    pill.dragging = false;
    // A stop without a drag begun here, because there was no pointer or position at the press,
    // returns nothing.
    if (!was_dragging) return std::nullopt;
    // The drop is judged at the last sent position, which a drag's start requires; the target is
    // only a fallback.
    Point at = pill.last_position.value_or(pill.target);
    Drop drop = drop_at(at, pill.monitor);
    float height = pill.last_size ? pill.last_size->height : kPillCollapsed;
    model::debug_line("drag stop at " + format_point(at) + " to " +
                      format_point({at.x + kPillWidth, at.y + height}) +
                      " right=" + (drop.edge == model::Edge::Right ? "true" : "false") +
                      " pill_top=" + std::to_string(drop.pill_top));
    pill.snap_from = at;
    // The snap runs from where the pill was dropped; pill_window_work plays it from the next
    // frame.
    pill.snap_started = now;
    return drop;
}

}  // namespace app::windows
