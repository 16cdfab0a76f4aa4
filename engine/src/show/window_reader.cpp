/*
 * Reads the driver's JSON answers into rectangles, windows and elements, treating a member of the
 * wrong type as absent. rect_from_json and window_from_json give none for entries they cannot use.
 * visible_windows skips those entries, off-screen ones and those on another layer.
 * windows_on_display passes the rest through windows_in_rect with the display and excluded pids,
 * then orders them front first.
 */
#include "show/window_reader.h"

#include <algorithm>
#include <limits>

namespace show {

namespace {

using pv::json::Sorted;

// The member `key` of an object, or null.
const Sorted* member(const Sorted& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Sorted* v) {
    // Any JSON number, integer or float, reads as a double.
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// An integer that fits the signed 64-bit range; a float is none.
std::optional<std::int64_t> integer(const Sorted* v) {
    if (v == nullptr) return std::nullopt;
    // Unsigned values are checked first, so 9223372036854775808 gives none instead of wrapping to
    // a negative id.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    // A float such as 3.5 reaches here and gives none.
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> text(const Sorted* v) {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace

std::optional<model::Rect> rect_from_json(const Sorted& value) {
    if (!value.is_object()) return std::nullopt;
    const Sorted* width = member(value, "width");
    const Sorted* height = member(value, "height");
    std::optional<double> x = number(member(value, "x"));
    std::optional<double> y = number(member(value, "y"));
    // "width" and "height" win over "w" and "h" when present. For {x:0, y:0, width:10, w:5, h:8},
    // w is 10 and h is 8.
    std::optional<double> w = number(width ? width : member(value, "w"));
    std::optional<double> h = number(height ? height : member(value, "h"));
    if (!x || !y || !w || !h) return std::nullopt;
    return model::Rect{*x, *y, *w, *h};
}

std::optional<DriverWindow> window_from_json(const Sorted& value) {
    if (!value.is_object()) return std::nullopt;
    std::optional<std::int64_t> pid = integer(member(value, "pid"));
    std::optional<std::int64_t> window_id = integer(member(value, "window_id"));
    const Sorted* bounds_value = member(value, "bounds");
    std::optional<model::Rect> bounds = bounds_value ? rect_from_json(*bounds_value) : std::nullopt;
    // pid, window_id and bounds are required. The missing app_name and title become empty and
    // z_index becomes 0.
    if (!pid || !window_id || !bounds) return std::nullopt;
    DriverWindow w;
    w.pid = *pid;
    w.window_id = *window_id;
    w.app_name = text(member(value, "app_name")).value_or("");
    w.title = text(member(value, "title")).value_or("");
    w.x = bounds->x;
    w.y = bounds->y;
    w.width = bounds->w;
    w.height = bounds->h;
    w.z_index = integer(member(value, "z_index")).value_or(0);
    return w;
}

std::vector<DriverWindow> visible_windows(const Sorted& entries) {
    std::vector<DriverWindow> out;
    if (!entries.is_array()) return out;
    for (const Sorted& entry : entries) {
        if (entry.is_object()) {
            const Sorted* on_screen = member(entry, "is_on_screen");
            // Only an explicit false on is_on_screen, or an integer layer other than 0, drops an
            // entry. A missing or mistyped flag keeps it.
            if (on_screen && on_screen->is_boolean() && !on_screen->get<bool>()) continue;
            const Sorted* layer = member(entry, "layer");
            if (layer && layer->is_number_integer() && *layer != 0) continue;
        }
        // Non-object entries fall through to window_from_json, which rejects them.
        if (std::optional<DriverWindow> w = window_from_json(entry)) out.push_back(std::move(*w));
    }
    return out;
}

std::vector<Element> read_elements(const Sorted& items) {
    std::vector<Element> out;
    if (!items.is_array()) return out;
    out.reserve(items.size());
    // Every item yields exactly one Element, even a non-object one with an empty role and no
    // frame, so the output keeps the driver's positions.
    for (const Sorted& item : items) {
        Element e;
        if (item.is_object()) {
            e.role = text(member(item, "role")).value_or("");
            e.label = text(member(item, "label"));
            e.value = text(member(item, "value"));
            if (const Sorted* frame = member(item, "frame")) e.frame = rect_from_json(*frame);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<DriverWindow> windows_on_display(const Sorted& answer, const model::Rect& display,
                                             const std::vector<std::int64_t>& exclude_pids) {
    // An answer without a "windows" member reads as a default JSON value, which visible_windows
    // turns into an empty list.
    static const Sorted kNone;
    const Sorted* windows = answer.is_object() ? member(answer, "windows") : nullptr;
    std::vector<DriverWindow> kept =
        windows_in_rect(visible_windows(windows ? *windows : kNone), exclude_pids,
                        ScreenRect{display.x, display.y, display.w, display.h});
    // Descending z_index puts the front window first. The stable sort keeps the driver's order
    // among equal values, and a window without z_index counts as 0.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DriverWindow& a, const DriverWindow& b) { return a.z_index > b.z_index; });
    return kept;
}

model::Rect bounds_of(const DriverWindow& window) {
    return model::Rect{window.x, window.y, window.width, window.height};
}

}  // namespace show
