// [SECTION] Icon button
// [SECTION] Link and text buttons
// [SECTION] Pill button
// [SECTION] Icon-and-text button
// [SECTION] Chip button
// [SECTION] Show me button

#include "ui/components/buttons.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/theme/style.h"

namespace components {

namespace {

using theme::Rgba;

// Rounds a radius and clamps it into a byte, since corners are passed as std::uint8_t.
std::uint8_t round_corner(float x) {
    return static_cast<std::uint8_t>(std::clamp(std::round(x), 0.0f, 255.0f));
}

// The top-left corner that centres content of the given size inside r.
ImVec2 centred(const ImRect& r, ImVec2 size) {
    return ImVec2(r.GetCenter().x - size.x / 2, r.GetCenter().y - size.y / 2);
}

ImRect square_at(ImVec2 centre, float side) {
    return ImRect(ImVec2(centre.x - side / 2, centre.y - side / 2),
                  ImVec2(centre.x + side / 2, centre.y + side / 2));
}

// The outline is left empty, so only the fill is painted.
void fill_rect(ImDrawList* l, const ImRect& r, std::uint8_t corner, Rgba fill) {
    paint::draw(l, paint::RectShape{r, corner, fill, {}});
}

}  // namespace

// [SECTION] Icon button
float icon_button_icon_side(float s) { return s <= 22 ? s / 2 : 14.0f; }

// E.g. side 24 gets 9; side 40 gets 20, half the side, so the background is a circle.
std::uint8_t icon_button_corner(float s) { return s < 32 ? 9 : round_corner(s / 2); }

Response icon_button(std::string_view id_text, theme::IconKind icon, float size, Rgba color, bool selected) {
    Response r = allocate(make_id(id_text), ImVec2(size, size));
    ImDrawList* l = ImGui::GetWindowDrawList();
    // Nothing is drawn behind the icon at rest unless selected; the icon is centred at
    // icon_button_icon_side, e.g. 11 for a 22-point button.
    if (selected || r.hovered || r.focused) fill_rect(l, r.rect, icon_button_corner(size), theme::kHoverFill);
    paint::Painter p(l);
    theme::paint_icon(p, square_at(r.rect.GetCenter(), icon_button_icon_side(size)), icon, color);
    // The accessibility label comes from the icon's name, not from id_text.
    a11y::record_item(a11y::Role::Button, theme::icon_name(icon));
    return r;
}

// [SECTION] Link and text buttons
Response link_button(std::string_view caption, float size, theme::Face face, Rgba color) {
    const text::Layout lay = text::layout_line(caption, face, size, color);
    // The hit area is exactly the caption's laid-out size, with no padding, and the id derives
    // from the caption text.
    Response r = allocate(make_id(caption), lay.size);
    text::paint(ImGui::GetWindowDrawList(), r.rect.Min, lay);
    if (r.focused) focus_outline(ImGui::GetWindowDrawList(), r.rect, 3, true);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

Response text_button(std::string_view caption, float size, theme::Face face, Rgba color) {
    const text::Layout lay = text::layout_line(caption, face, size, color);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Caption plus frame padding on each side, raised to the theme's minimum interactive size in
    // each direction.
    const ImVec2 sz(std::max(lay.size.x + st.FramePadding.x * 2, theme::kVisuals.interact_min.x),
                    std::max(lay.size.y + st.FramePadding.y * 2, theme::kVisuals.interact_min.y));
    Response r = allocate(make_id(caption), sz);
    ImDrawList* l = ImGui::GetWindowDrawList();
    // The toolkit's hover and press feedback for buttons; no frame at rest.
    if (r.pressed || r.hovered) {
        // Pressed wins over hovered when both hold.
        const ImU32 col = ImGui::GetColorU32(r.pressed ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered);
        l->AddRectFilled(r.rect.Min, r.rect.Max, col, ImGui::GetStyle().FrameRounding);
    }
    text::paint(l, centred(r.rect, lay.size), lay);
    if (r.focused) focus_outline(l, r.rect, 3, true);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

// [SECTION] Pill button
PillColors pill_colors(ButtonForm form, bool pressed, bool disabled) {
    PillColors c;
    if (form == ButtonForm::Compact) {
        c.fill = pressed ? theme::white(46) : theme::white(26);
        c.caption = theme::white(255);
    } else {
        // Full pills use the accent, a fixed darker tone while pressed, and the text colour meant
        // for the accent.
        c.fill = pressed ? Rgba{200, 147, 55, 204} : theme::kAccent;
        c.caption = theme::kOnAccentText;
    }
    if (disabled) {
        // Disabled scales both colours by half after the form's choice, so it applies to either
        // form.
        c.fill = theme::scaled(c.fill, 0.5f);
        c.caption = theme::scaled(c.caption, 0.5f);
    }
    return c;
}

Response button(std::string_view caption, ButtonForm form) {
    const bool full = form == ButtonForm::Full;
    const float size = full ? 13.0f : 12.0f;
    // Laid out in white first because its size is needed to allocate. The caption colour depends
    // on the press and enabled state that allocate returns, so it is set on the span afterwards.
    text::Layout lay = text::layout_line(caption, theme::Face::Semibold, size, theme::white(255));
    // Full pills are 13-point text padded 32 by 16 in total; compact ones are 12-point text padded
    // 24 by 12.
    const ImVec2 pad = full ? ImVec2(32, 16) : ImVec2(24, 12);
    Response r = allocate(make_id(caption), ImVec2(lay.size.x + pad.x, lay.size.y + pad.y));
    const PillColors c = pill_colors(form, r.pressed, !r.enabled);
    lay.spans[0].color = c.caption;
    ImDrawList* l = ImGui::GetWindowDrawList();
    fill_rect(l, r.rect, full ? 9 : 8, c.fill);
    text::paint(l, centred(r.rect, lay.size), lay);
    if (r.focused) focus_outline(l, r.rect, 10, true);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

// [SECTION] Icon-and-text button
Response icon_text_button(std::string_view caption, theme::IconKind icon) {
    text::Layout lay = text::layout_line(caption, theme::Face::Medium, 11.0f, theme::white(255));
    // The 31 extra points hold the icon and gaps: an 11-point icon centred 13.5 from the left
    // covers 8 to 19, and the caption starts at 23, leaving 8 after it.
    Response r = allocate(make_id(caption), ImVec2(lay.size.x + 31, lay.size.y + 8));
    const bool lit = r.hovered || r.focused;
    const Rgba c = lit ? theme::white(255) : theme::kSecondaryText;
    ImDrawList* l = ImGui::GetWindowDrawList();
    // The hover fill's corner is half the height, which makes the ends round.
    if (lit) fill_rect(l, r.rect, round_corner(r.rect.GetHeight() / 2), theme::kFaintFill);
    paint::Painter p(l);
    theme::paint_icon(p, square_at(ImVec2(r.rect.Min.x + 13.5f, r.rect.GetCenter().y), 11), icon, c);
    lay.spans[0].color = c;
    text::paint(l, ImVec2(r.rect.Min.x + 23, r.rect.GetCenter().y - lay.size.y / 2), lay);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

// [SECTION] Chip button
Rgba chip_return_color(bool has_icon, Rgba caption_color) {
    return has_icon ? theme::kSecondaryText : caption_color;
}

Response chip_button(const ImRect& rect, std::string_view id_text, std::string_view caption, float size,
                     std::optional<theme::IconKind> icon, bool trailing_return, Rgba caption_color, Rgba fill,
                     Rgba outline) {
    // The caller supplies the rect, so interact senses it in place instead of allocating layout
    // space.
    Response r = interact(make_id(id_text), rect);
    ImDrawList* l = ImGui::GetWindowDrawList();
    const std::uint8_t corner = round_corner(rect.GetHeight() / 2);
    // Focus swaps the outline to the accent colour at the same one-point width.
    paint::draw(l, paint::RectShape{rect, corner, fill, {1.0f, r.focused ? theme::kAccent : outline}});
    const float leading = icon ? size + 5 : 0.0f;
    const float trailing = trailing_return ? 16.0f : 0.0f;
    // The caption gets the width less 16 of padding and the icon and return room, never below 1;
    // e.g. a 120-wide chip of size 12 with both gets 120 - 16 - 17 - 16 = 71.
    const float max_caption = std::max(rect.GetWidth() - 16 - leading - trailing, 1.0f);
    const text::Layout lay = one_row(caption, theme::Face::Semibold, size, caption_color, max_caption);
    const float total = leading + lay.size.x + trailing;
    // Icon, caption and mark are centred as one group, and x then steps past each part.
    float x = rect.GetCenter().x - total / 2;
    const float cy = rect.GetCenter().y;
    paint::Painter p(l);
    if (icon) {
        theme::paint_icon(p, ImRect(ImVec2(x, cy - size / 2), ImVec2(x + size, cy + size / 2)), *icon,
                          caption_color);
        x += leading;
    }
    text::paint(l, ImVec2(x, cy - lay.size.y / 2), lay);
    if (trailing_return) {
        // The return mark's centre sits 10 past the caption's end, inside the 16 points reserved
        // for it.
        const float mark_cx = x + lay.size.x + 10;
        theme::paint_icon(p, square_at(ImVec2(mark_cx, cy), 10.5f), theme::IconKind::Return,
                          chip_return_color(icon.has_value(), caption_color));
    }
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

// [SECTION] Show me button
Response show_me_button(std::string_view caption) {
    const text::Layout lay = text::layout_line(caption, theme::Face::Semibold, 13.0f, theme::kAccent);
    Response r = allocate(make_id(caption), ImVec2(lay.size.x + 48, lay.size.y + 14));
    const bool lit = r.hovered || r.focused;
    ImDrawList* l = ImGui::GetWindowDrawList();
    const std::uint8_t corner = round_corner(r.rect.GetHeight() / 2);
    paint::draw(l, paint::RectShape{r.rect,
                                    corner,
                                    theme::at_alpha(theme::kAccent, lit ? 61 : 36),
                                    {1.0f, theme::at_alpha(theme::kAccent, lit ? 179 : 102)}});
    paint::Painter p(l);
    // The 13-point icon centred 21 from the left spans 14.5 to 27.5; the caption starts at 34, and
    // the +48 width leaves 14 after it.
    theme::paint_icon(p, square_at(ImVec2(r.rect.Min.x + 21, r.rect.GetCenter().y), 13),
                      theme::IconKind::PointAsk, theme::kAccent);
    text::paint(l, ImVec2(r.rect.Min.x + 34, r.rect.GetCenter().y - lay.size.y / 2), lay);
    if (r.hovered) components::tooltip(kShowMeTooltip);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

}  // namespace components
