// The pieces every Settings and Welcome group is built from: the group frame
// (an optional title above a rounded box), the one group-top slot that lets
// rows know whether they are the first of their group, the hairline rule
// between rows, and the row builders: button row, switch row, note and
// picker row (with its drop-down button and option menu). Also the window's
// own button look and a right-to-left button row, which the toolkit lacks.
//
// Every row builder draws the row rule first: a row that is not its group
// body's first gets a 1-pixel line at its top across the group's inner width.
// Group bodies drawn with `group` get the slot stored before and removed
// after them; a hand-made row of a body calls `row_rule` itself.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/assets/assets.h"
#include "ui/components/response.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace settings {

// [SECTION] Look
inline constexpr theme::Rgba kAccent = theme::opaque(0x0A84FF);     // focus rings, switch on
inline constexpr theme::Rgba kRed = theme::opaque(0xED5C5C);        // destructive buttons, error lines
inline constexpr theme::Rgba kAmber = theme::opaque(0xFAB845);      // warnings
inline constexpr theme::Rgba kGreen = theme::opaque(0x5CCC82);      // hooks on
inline constexpr theme::Rgba kGrey = theme::white(0x8C);            // secondary text
inline constexpr theme::Rgba kGroupFill = theme::opaque(0x252525);  // group box
inline constexpr theme::Rgba kRuleColor = theme::white(0x0F);       // row rule
inline constexpr float kRowHeight = 38;                             // least height of a row

// [SECTION] Group frame and the group-top slot
// One group: with a title, 10 points of space, the title indented 10 in
// Inter Semibold 13, 8 points of space; then the box (fill #252525, corner
// 10, 10 points of margin left and right) with the body inside, drawn with 0
// vertical item spacing between the body's rows.
void group(std::optional<std::string_view> title, const std::function<void()>& body);
void group_title(std::string_view title);

// The slot under "settings-group-top": the y at which the current group's
// body began (one slot for the whole window).
void remember_group_top(float y);
std::optional<float> group_top();
void forget_group_top();

// Draws the row rule at the cursor when the cursor lies more than 0.5
// points below the group top; returns whether it drew one.
bool row_rule();

// [SECTION] Buttons
struct ButtonLook {
    float size = 12;                         // caption size
    theme::Face face = theme::Face::Medium;  // caption face
    theme::Rgba color = theme::white(255);   // caption colour
};

// The window's button: no border, corner 5, white at 0x1A (0x24 hovered,
// 0x33 pressed), 11 points of inner space left and right, 4 above and below.
// In a disabled area it draws at half strength and does not click.
components::Response button(std::string_view caption, const ButtonLook& look = {});
ImVec2 button_size(std::string_view caption, const ButtonLook& look = {});

// Buttons laid out from the right end of the current row, the first given
// rightmost. Returns the index of the one clicked, if any. `enabled` per
// button (empty: all enabled).
struct RowButton {
    std::string_view caption;
    ButtonLook look{};
    bool enabled = true;
};
std::optional<std::size_t> right_buttons(std::span<const RowButton> buttons, float right_edge, float y);

// [SECTION] Rows
// A button row at least 38 high; true when the button was clicked.
bool group_row(std::string_view text);

// A switch row. `logo` names an agent kind whose logo stands at the left.
// Returns the new value when the user flipped it this frame.
struct Logo {
    const assets::Assets& images;
    std::string_view kind;
};
std::optional<bool> toggle_row(std::string_view label, bool value, std::optional<Logo> logo = std::nullopt);

// The width the switch row's label wraps to, for an available width.
float toggle_label_width(float available, bool with_logo);

// The switch's track and knob for a row rectangle, and their colours.
struct SwitchShape {
    ImRect track;
    ImRect knob;
    theme::Rgba track_fill;
    theme::Rgba knob_fill;
};
SwitchShape switch_shape(const ImRect& row, bool on, bool disabled);

// The grey note: 10 points of space, Inter Regular 11 at 0x8C wrapped to the
// group width, 10 points of space.
void group_note(std::string_view text);

// A picker row over `current`: the label at the left (with the description
// as its tooltip), the drop-down button at the right end showing the current
// option's label; returns the chosen option when it differs from `current`.
using OptionLabel = std::function<std::string(std::string_view)>;
std::optional<std::string> picker_row(std::string_view label, std::string_view current,
                                      std::span<const std::string_view> options, const OptionLabel& labeller,
                                      std::optional<std::string_view> description = std::nullopt);
// The picker row with the hotkey labels.
std::optional<std::string> hotkey_picker(std::string_view label, std::string_view current,
                                         std::span<const std::string_view> options,
                                         std::optional<std::string_view> description = std::nullopt);

// The drop-down button of a picker row at the cursor and its option menu.
struct PickerButton {
    std::string_view label;                     // the row's label (the button's id and accessible name)
    std::string shown;                          // the current option's label
    std::span<const std::string_view> options;  // in menu order
    const OptionLabel& labeller;
    std::optional<std::string_view> description;
    std::string& chosen;  // written when a menu line is chosen
};
void picker_button(PickerButton& button);

}  // namespace settings
