// The shared button shapes: icon button, link, frameless text button, pill
// button (compact and full), icon-and-text button, caller-placed chip and the
// Show me button. Each lays out, senses the pointer and the keyboard, paints,
// reports itself to accessibility tools and returns its interaction result.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/components/response.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/icons.h"

namespace components {

// A square of side size with an icon in the middle: hover, focus and the
// selected flag show a 12 % white background.
Response icon_button(std::string_view id_text, theme::IconKind icon, float size, theme::Rgba color,
                     bool selected);

// Side of the icon inside an icon button of side s: s / 2 up to 22, else 14.
float icon_button_icon_side(float s);
// Corner radius of its background: 9 below 32, else round(s / 2) (a circle).
std::uint8_t icon_button_corner(float s);

// Text on one row, clickable, drawn in the same colour whatever the state.
Response link_button(std::string_view caption, float size, theme::Face face, theme::Rgba color);

// The toolkit's frameless button with a styled caption.
Response text_button(std::string_view caption, float size, theme::Face face, theme::Rgba color);

enum class ButtonForm : std::uint8_t { Compact = 0, Full = 1 };

// The pill button.
Response button(std::string_view caption, ButtonForm form);

// The colours a pill button paints with, by form, press and disabled state.
struct PillColors {
    theme::Rgba fill;     // the pill
    theme::Rgba caption;  // the text
};
PillColors pill_colors(ButtonForm form, bool pressed, bool disabled);

// A small pill with an icon and a Medium 11 caption, bright while hovered or focused.
Response icon_text_button(std::string_view caption, theme::IconKind icon);

// A caller-placed, caller-coloured pill with an optional leading icon and an
// optional trailing return mark.
Response chip_button(const ImRect& rect, std::string_view id_text, std::string_view caption, float size,
                     std::optional<theme::IconKind> icon, bool trailing_return, theme::Rgba caption_color,
                     theme::Rgba fill, theme::Rgba outline);

// Colour of the chip's return mark: the caption colour without a leading
// icon, else white at 55 %.
theme::Rgba chip_return_color(bool has_icon, theme::Rgba caption_color);

// The amber Show me pill with the PointAsk icon and its tooltip.
Response show_me_button(std::string_view caption);

// The Show me button's tooltip.
inline constexpr std::string_view kShowMeTooltip =
    "Pyrvane points at each step on your screen, one at a time, until you're done. Each step sends a picture "
    "of "
    "your screen to Vesmark.";

}  // namespace components
