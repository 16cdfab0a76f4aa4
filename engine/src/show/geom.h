// Show me's geometry between the two spaces it works in: screen pixels (the
// driver's windows and element frames, the captured display's rectangle) and
// picture pixels (the captured picture that the answer sees and points into).
// The validity test of a capture, a screen rectangle in picture pixels, an
// answer's target back on the screen, the numbered control list built from
// the driver's windows and elements, and the role words of controls.
//
// Threads: any; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/show_request.h"
#include "show/window_reader.h"

namespace show::geom {

// The most controls one list holds.
inline constexpr std::size_t kMaxControls = 250;
// The longest label, in UTF-16 code units.
inline constexpr std::size_t kMaxLabelUnits = 96;
// The smallest width and height of an element on the screen, px.
inline constexpr double kMinSide = 4;

// One capture: the display rectangle D (screen pixels) and the picture size
// (W, H). The scale from screen to picture is (W / D.w, H / D.h).
struct Capture {
    model::Rect display;
    std::uint32_t width = 0;   // W
    std::uint32_t height = 0;  // H
    bool operator==(const Capture&) const = default;
};

// One control the answer may point at.
struct Control {
    std::optional<std::string> label;  // none when the element has no usable label
    std::string role;                  // a role word of role_name
    model::Rect box;                   // picture pixels: the frame clipped to the display, scaled
    model::Rect frame;                 // screen pixels: the frame as the driver gave it
    std::int64_t window_id = 0;        // the window it belongs to
    std::uint32_t number = 0;          // its 1-based place in the list
    bool operator==(const Control&) const = default;
};

// A window whose elements were asked for.
struct AskedWindow {
    DriverWindow window;
    std::vector<Element> elements;
};

// What an answer points at: a control's number, or a box in picture pixels.
using Target = std::variant<std::uint32_t, model::Rect>;

// True when D is finite with sides of at least 1 and the picture is not empty.
bool capture_valid(const Capture& capture);

// `r` (screen pixels) clipped to the display, in picture pixels. None when r
// is not finite or less than 4 px wide or high, or when what lies on the
// display is less than 4 px wide or high or less than half of r's area.
std::optional<model::Rect> to_picture(const Capture& capture, const model::Rect& r);

// The target's rectangle in screen pixels: the frame of control n (numbers
// start at 1), or the box scaled back, which must lie within the picture
// give or take half a pixel and be at least 1 px wide and high. None when it
// cannot be resolved.
std::optional<model::Rect> check_box(const Capture& capture, const std::vector<Control>& controls,
                                     const Target& target);

// The control list: the windows front first (highest z_index, stable), each
// window's elements in order, kept when they have a known role and a frame
// whose centre lies in their window and in no window before it, at least 4 px
// on each side, and enough of them on the display (to_picture); at most
// kMaxControls.
std::vector<Control> build_controls(const Capture& capture, std::vector<AskedWindow> windows);

// The role word of a driver role ("AXButton", "push_button", "Push Button"
// are all "button"); none for a role that is no control.
std::optional<std::string_view> role_name(std::string_view role);

// The label a control shows for an element's label and value: trimmed, none
// when empty or equal to the trimmed value, control characters dropped, cut
// before it would pass kMaxLabelUnits UTF-16 code units.
std::optional<std::string> control_label(const std::optional<std::string>& label,
                                         const std::optional<std::string>& value);

}  // namespace show::geom
