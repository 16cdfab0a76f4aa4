// [SECTION] the capture and the picture
// [SECTION] roles and labels
// [SECTION] the control list
#include "show/geom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "common/utf8.h"

namespace show::geom {

namespace {

// The scale from screen to picture pixels.
struct Scale {
    // Ratios of picture pixels to screen units; 1 means no scaling.
    double x = 1;
    double y = 1;
};

// A 1440x900 display captured at 2880x1800 gives a scale of 2 on both axes. capture_valid requires
// display sides of at least 1, so the division is safe for a checked capture.
Scale scale_of(const Capture& c) {
    return {static_cast<double>(c.width) / c.display.w, static_cast<double>(c.height) / c.display.h};
}

bool finite(double v) { return std::isfinite(v); }

// Left and top edges in, right and bottom edges out.
bool contains(const model::Rect& r, double x, double y) {
    // The rectangle x=10, w=20 contains x=10 but not x=30.
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The part of r on the display in picture pixels, once r itself is checked
// (finite, sides of at least kMinSide).
std::optional<model::Rect> clip_and_scale(const Capture& c, const model::Rect& r) {
    // The four edges are intersected with the display first, then tested.
    const model::Rect& d = c.display;
    const double left = std::max(r.x, d.x);
    const double top = std::max(r.y, d.y);
    const double right = std::min(r.x + r.w, d.x + d.w);
    const double bottom = std::min(r.y + r.h, d.y + d.h);
    // The negated comparisons also reject NaN edges.
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    const double cw = right - left;
    const double ch = bottom - top;
    if (cw < kMinSide || ch < kMinSide) return std::nullopt;
    // At least half of the frame's area must lie on the display. A 100x100 frame with 60x100 on
    // screen (6000 ≥ 5000) is kept, while one with 40x100 on screen (4000) is dropped; exactly
    // half is kept.
    if (cw * ch < r.w * r.h / 2) return std::nullopt;
    const Scale f = scale_of(c);
    // The offset is taken from the display origin, then scaled. With display.x=1440, left=1500 and
    // a scale of 2, x becomes 120.
    return model::Rect{(left - d.x) * f.x, (top - d.y) * f.y, cw * f.x, ch * f.y};
}

bool usable_frame(const model::Rect& r) {
    return finite(r.x) && finite(r.y) && finite(r.w) && finite(r.h) && r.w >= kMinSide && r.h >= kMinSide;
}

}  // namespace

// [SECTION] the capture and the picture

bool capture_valid(const Capture& c) {
    const model::Rect& d = c.display;
    return finite(d.x) && finite(d.y) && finite(d.w) && finite(d.h) && d.w >= 1 && d.h >= 1 && c.width > 0 &&
           c.height > 0;
}

std::optional<model::Rect> to_picture(const Capture& c, const model::Rect& r) {
    if (!usable_frame(r)) return std::nullopt;
    return clip_and_scale(c, r);
}

std::optional<model::Rect> check_box(const Capture& c, const std::vector<Control>& controls,
                                     const Target& target) {
    // A numbered target returns the control's stored screen frame, not its picture box; an unknown
    // number gives nullopt.
    if (const auto* n = std::get_if<std::uint32_t>(&target)) {
        auto it =
            std::find_if(controls.begin(), controls.end(), [&](const Control& k) { return k.number == *n; });
        if (it == controls.end()) return std::nullopt;
        return it->frame;
    }
    const model::Rect& b = std::get<model::Rect>(target);
    // A drawn box is in picture pixels and may overhang each edge by half a pixel. The negated
    // comparisons also reject NaN.
    if (!finite(b.x) || !finite(b.y) || !(b.x >= -0.5) || !(b.y >= -0.5)) return std::nullopt;
    if (!finite(b.w) || !finite(b.h) || !(b.w >= 1) || !(b.h >= 1)) return std::nullopt;
    if (!(b.x + b.w <= c.width + 0.5) || !(b.y + b.h <= c.height + 0.5)) return std::nullopt;
    const Scale f = scale_of(c);
    // This inverts clip_and_scale: a box with x=120, a scale of 2 and display.x=1440 maps to
    // screen x=1500.
    return model::Rect{b.x / f.x + c.display.x, b.y / f.y + c.display.y, b.w / f.x, b.h / f.y};
}

// [SECTION] roles and labels

std::optional<std::string_view> role_name(std::string_view role) {
    while (role.starts_with("AX")) role.remove_prefix(2);
    // The key is the role with every leading "AX" removed, spaces, hyphens and underscores
    // dropped, and ASCII capitals lowered. "AXPopUpButton" becomes "popupbutton", which maps to
    // "popup", and "menu_item" becomes "menuitem".
    std::string key;
    key.reserve(role.size());
    for (char ch : role) {
        if (ch == ' ' || ch == '-' || ch == '_') continue;
        // Only ASCII letters are lowered; other bytes are copied unchanged.
        key += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kRoles = {{
        {"button", "button"},
        {"pushbutton", "button"},
        {"checkbox", "checkbox"},
        {"switch", "checkbox"},
        {"togglebutton", "checkbox"},
        {"tab", "tab"},
        {"tabitem", "tab"},
        {"pagetab", "tab"},
        {"link", "link"},
        {"hyperlink", "link"},
        {"slider", "slider"},
        {"spinner", "stepper"},
        {"spinbutton", "stepper"},
        {"incrementor", "stepper"},
        {"disclosuretriangle", "disclosure"},
        {"radiobutton", "radio"},
        {"menuitem", "menu item"},
        {"menubaritem", "menu item"},
        {"checkmenuitem", "menu item"},
        {"radiomenuitem", "menu item"},
        {"combobox", "popup"},
        {"menubutton", "popup"},
        {"popupbutton", "popup"},
        {"splitbutton", "popup"},
    }};
    for (const auto& [driver, word] : kRoles)
        if (driver == key) return word;
    // An unknown role gives nullopt, and build_controls skips elements with such roles.
    return std::nullopt;
}

namespace {

// The text without white space at either end (Unicode White_Space).
std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const pv::Utf8Char c = pv::decode_utf8_at(s, begin);
        if (!pv::is_white_space(c.code)) break;
        begin += c.size;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // The scan steps back over UTF-8 continuation bytes (10xxxxxx) to find where the last
        // character starts, without passing begin.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const pv::Utf8Char c = pv::decode_utf8_at(s, start);
        // A malformed tail that does not decode to exactly the remaining bytes stops the trimming,
        // and the tail is kept.
        if (start + c.size != end || !pv::is_white_space(c.code)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> control_label(const std::optional<std::string>& label,
                                         const std::optional<std::string>& value) {
    if (!label) return std::nullopt;
    const std::string_view trimmed = trim(*label);
    if (trimmed.empty()) return std::nullopt;
    // A label equal to the value after trimming is dropped: a field with the label "42" and the
    // value "42" gets no label.
    if (value && trim(*value) == trimmed) return std::nullopt;
    std::string out;
    std::size_t units = 0;
    for (std::size_t at = 0; at < trimmed.size();) {
        const pv::Utf8Char c = pv::decode_utf8_at(trimmed, at);
        at += c.size;
        // Invalid bytes become U+FFFD, which still counts toward the limit.
        const char32_t code = c.code == pv::kInvalidCodePoint ? U'\uFFFD' : c.code;
        // C0 and C1 control characters, tab and newline among them, are dropped.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) continue;
        // Length is counted in UTF-16 units: a character above U+FFFF counts 2. If it would pass
        // kMaxLabelUnits, the label is cut before it.
        const std::size_t width = code >= 0x10000 ? 2 : 1;
        if (units + width > kMaxLabelUnits) break;
        units += width;
        pv::append_utf8(out, code);
    }
    // A label made only of control characters gives no label.
    if (out.empty()) return std::nullopt;
    return out;
}

// [SECTION] the control list

std::vector<Control> build_controls(const Capture& c, std::vector<AskedWindow> windows) {
    // Higher z_index comes first, and equal ones keep the order they were asked in, so index j < i
    // means window j is in front of window i.
    std::stable_sort(windows.begin(), windows.end(), [](const AskedWindow& a, const AskedWindow& b) {
        return a.window.z_index > b.window.z_index;
    });
    std::vector<Control> out;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const model::Rect bounds = bounds_of(windows[i].window);
        for (const Element& e : windows[i].elements) {
            // Once kMaxControls is reached the list returns at once, even in the middle of a
            // window.
            if (out.size() >= kMaxControls) return out;
            std::optional<std::string_view> role = role_name(e.role);
            if (!role || !e.frame) continue;
            const model::Rect& f = *e.frame;
            // Hit tests use the frame's centre, so a control that pokes partly outside its window
            // still counts when its centre is inside.
            const double cx = f.x + f.w / 2;
            const double cy = f.y + f.h / 2;
            if (!contains(bounds, cx, cy)) continue;
            bool covered = false;
            // A control is hidden when its centre lies inside any window in front of its own,
            // including windows that returned no elements.
            for (std::size_t j = 0; j < i && !covered; ++j)
                covered = contains(bounds_of(windows[j].window), cx, cy);
            if (covered || !usable_frame(f)) continue;
            std::optional<model::Rect> box = clip_and_scale(c, f);
            if (!box) continue;
            Control k;
            k.label = control_label(e.label, e.value);
            k.role = std::string(*role);
            k.box = *box;
            k.frame = f;
            k.window_id = windows[i].window.window_id;
            // Numbers run 1, 2, 3 and so on in output order with no gaps; these are the numbers
            // check_box looks up.
            k.number = static_cast<std::uint32_t>(out.size() + 1);
            out.push_back(std::move(k));
        }
    }
    return out;
}

}  // namespace show::geom
