// The readers of the computer-use driver's answers about windows and their
// accessibility elements: one `list_windows` entry, one rectangle, the
// elements of `get_window_state`, and the windows of a listing that lie on a
// captured display, front first. Malformed entries are skipped or read with
// defaults; a reader never fails.
//
// Threads: any; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "model/show_request.h"
#include "show/windows_in_rect.h"

namespace show {

// One accessibility element of a window.
struct Element {
    std::optional<model::Rect> frame;  // screen pixels; none when not given or malformed
    std::string role;                  // the driver's role text; empty when not given
    std::optional<std::string> label;  // none when not a text
    std::optional<std::string> value;  // none when not a text
};

// A window of a listing, as the window watch compares it.
struct WindowSnap {
    std::int64_t window_id = 0;
    model::Rect bounds;
    bool operator==(const WindowSnap&) const = default;
};

// A rectangle: "x", "y", "width" (else "w") and "height" (else "h"), each a
// number. None when one is missing, or the key taken is not a number ("w" is
// not looked at when "width" is there).
std::optional<model::Rect> rect_from_json(const pv::json::Sorted& value);

// One `list_windows` entry: "pid" and "window_id" integers within the signed
// 64-bit range, "bounds" a rectangle; "app_name" and "title" texts (else
// empty), "z_index" an integer (else 0). None when a required one is missing
// or malformed. The one reader of a listing's entry.
std::optional<DriverWindow> window_from_json(const pv::json::Sorted& value);

// The entries of a listing in order, without those whose "is_on_screen" is a
// boolean other than true, those whose "layer" is an integer other than 0 and
// those window_from_json rejects. An array is expected; anything else gives
// none.
std::vector<DriverWindow> visible_windows(const pv::json::Sorted& entries);

// The elements of `get_window_state`, one per array item, none skipped;
// anything but an array gives none.
std::vector<Element> read_elements(const pv::json::Sorted& items);

// The windows of a `list_windows` answer (its "windows" member) that are
// visible, belong to no process in `exclude_pids` and overlap `display` with
// a positive area, highest z_index first (equal ones keep the driver's order).
std::vector<DriverWindow> windows_on_display(const pv::json::Sorted& answer, const model::Rect& display,
                                             const std::vector<std::int64_t>& exclude_pids);

// The window's bounds as a rectangle.
model::Rect bounds_of(const DriverWindow& window);

}  // namespace show
