// The one look of every window: the text styles (the five text roles), the
// visual style (fills, strokes, spacing) and the fonts behind them.
// Screens never change the global style; they pass faces, sizes and colours
// to the shared widgets.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/fonts.h"

namespace theme {

// One of the toolkit's five text roles.
struct TextStyle {
    std::string_view role;  // "small", "body", "monospace", "button", "heading"
    Face face;              // its family (FACE_FAMILIES[face])
    float size;             // points
};
inline constexpr std::array<TextStyle, 5> kTextStyles = {{
    {"small", Face::Regular, 11.0f},
    {"body", Face::Regular, 12.5f},
    {"monospace", Face::Mono, 11.5f},
    {"button", Face::Medium, 12.0f},
    {"heading", Face::Bold, 17.0f},
}};
const TextStyle& text_style(std::string_view role);

// The visual style values that differ from the toolkit's dark defaults.
struct Visuals {
    Rgba text = white(255);                          // text of every widget, all states
    Rgba noninteractive_fg_stroke = white(140);      // non-interactive widgets' foreground stroke
    Rgba inactive_bg_stroke = white(26);             // interactive widgets at rest: outline
    Rgba inactive_fill = white(18);                  // ... fill and weak fill
    Rgba hovered_bg_stroke = white(36);              // hovered widgets: outline
    Rgba hovered_fill = white(31);                   // ... fill and weak fill
    Rgba active_bg_stroke = at_alpha(kAccent, 128);  // pressed or focused: outline (125, 92, 35, 128)
    Rgba active_fill = at_alpha(kAccent, 51);        // ... fill (50, 37, 14, 51)
    Rgba window_fill = kWindowFill;                  // windows, menus, tooltips, pop-ups
    Rgba window_stroke = white(26);                  // window outline
    Rgba panel_fill = {0, 0, 0, 0};                  // the glass panel is painted underneath
    Rgba selection_fill = at_alpha(kAccent, 77);     // selected text (75, 56, 21, 77)
    Rgba selection_stroke = white(255);              // outline of selected items
    Rgba hyperlink = kAccent;                        // links
    Rgba text_cursor = kAccent;                      // the text cursor
    ImVec2 item_spacing = {8, 6};                    // points between items
    ImVec2 button_padding = {8, 4};                  // between a button's frame and its text
    ImVec2 interact_min = {22, 22};                  // minimum size of interactive widgets
    ImVec2 window_margin = {0, 0};                   // window inner margin, all sides
    float scroll_bar_width = 4;                      // points
    float stroke_width = 1;                          // every stroke
};
inline const Visuals kVisuals{};

// Writes the visual style into a toolkit style (starting from its dark look).
void apply_style(ImGuiStyle& style, const Visuals& v = kVisuals);

// Installs the fonts and the dark style into a GUI context. The context must
// have been created over bank.atlas(). The bank bakes the five text roles
// now; the body text becomes the default font. system_font: a system variable
// font to draw the Inter families with; on this platform there is none, so it
// is accepted for the interface and ignored (see load_system_font).
void install_fonts(ImGuiContext* ctx, FontBank& bank,
                   std::optional<std::span<const std::uint8_t>> system_font);

// The application's start-up path: looks for the system variable font and
// installs the fonts with it. Linux has no such font, so it installs the
// embedded fonts alone, as the renderer of saved surfaces does.
void load_system_font(ImGuiContext* ctx, FontBank& bank);

}  // namespace theme
