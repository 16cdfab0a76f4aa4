/*
 * Lays out and paints one answer row of a question card. option_button measures the wrapped label
 * and description to size the row, asks components::interact for hover, focus and click on that
 * rectangle, and takes its colours from option_look. It then paints the background, border,
 * marker, text and a focus ring, and records the row for accessibility with option_label's text.
 * dimmed and the local dim helper use the same 0.45 factor, one on alpha and one on colours.
 */
#include "ui/cards/option_button.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/a11y/recorder.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/face.h"
#include "ui/theme/icons.h"

namespace question {

using theme::Rgba;

namespace {

// Layout constants in points: the marker's side, the gap between marker and text, the horizontal
// and vertical padding, then the dimming factor.
constexpr float kMarker = 20;
constexpr float kGap = 9;
constexpr float kPadX = 8;
constexpr float kPadY = 6;
constexpr float kDim = 0.45f;

// Dims only when on is true; option_button passes faded, so a selected row keeps its full colour.
Rgba dim(Rgba c, bool on) { return on ? theme::scaled(c, kDim) : c; }

}  // namespace

std::uint8_t dimmed(std::uint8_t alpha) {
    // For example 13 becomes lround(5.85) = 6, and 26 becomes lround(11.7) = 12.
    return static_cast<std::uint8_t>(std::clamp(std::lround(alpha * kDim), 0L, 255L));
}

OptionLook option_look(bool selected, bool disabled, bool multi, bool hovered) {
    const Rgba green = theme::kSuccess;
    OptionLook look;
    // Selected wins over disabled and hovered, and leaves marker_border empty even on a
    // multi-select row.
    if (selected) {
        look.fill = theme::at_alpha(green, 46);
        look.border = theme::at_alpha(green, 191);
        look.marker = green;
        look.number = theme::white(204);
        return look;
    }
    // Hover lifts the fill from 13 to 23 only on an enabled row.
    look.fill = disabled ? theme::white(dimmed(13)) : theme::white(hovered ? 23 : 13);
    look.border = theme::white(disabled ? dimmed(26) : 26);
    look.marker = theme::white(disabled ? dimmed(26) : 26);
    if (multi) look.marker_border = theme::white(36);
    const float f = disabled ? kDim : 1.0f;
    // The number's alpha is 0.8 × 255 = 204 on an enabled row, and 0.36 × 255 ≈ 92 on a disabled
    // one.
    look.number = theme::white(static_cast<std::uint8_t>(std::lround(std::min(1.0f, 0.8f * f) * 255)));
    return look;
}

std::string option_label(int number, std::string_view label, bool multi) {
    if (multi) return std::string(label);
    return std::to_string(number) + ". " + std::string(label);
}

components::Response option_button(ImGuiID id, int number, std::string_view label,
                                   const std::optional<std::string>& description, bool selected,
                                   bool disabled, bool multi) {
    const bool faded = disabled && !selected;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The width never drops below 46 points, which leaves the text at least 1 point to wrap in.
    // With 300 available, the text gets 300 − 16 − 20 − 9 = 255.
    const float width = std::max(ImGui::GetContentRegionAvail().x, kMarker + kGap + 2 * kPadX + 1);
    const float text_width = width - 2 * kPadX - kMarker - kGap;

    text::Options wrap;
    wrap.wrap_width = text_width;
    text::Layout title = text::layout(
        {text::Span{std::string(label), theme::Face::Medium, 12.5f, dim(theme::white(255), faded)}}, wrap);
    std::optional<text::Layout> detail;
    if (description && !description->empty())
        detail = text::layout(
            {text::Span{*description, theme::Face::Regular, 11.0f, dim(theme::kSecondaryText, faded)}}, wrap);
    // One point of space separates the label from the description.
    float text_height = title.size.y + (detail ? 1 + detail->size.y : 0);
    const float content_height = std::max(kMarker, text_height);
    // The height is the taller of marker and text, plus the vertical padding: a 15-point label
    // gives content 20 and a row of 32.
    const ImRect rect(at, ImVec2(at.x + width, at.y + content_height + 2 * kPadY));

    components::Response r = components::interact(id, rect);
    const OptionLook look = option_look(selected, disabled, multi, r.hovered);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(rect.Min, rect.Max, theme::to_imgui(look.fill), 9);
    ImRect inside = rect;
    inside.Expand(-0.5f);
    list->AddRect(inside.Min, inside.Max, theme::to_imgui(look.border), 8.5f, 0, 1.0f);

    // The row's items stand centred on its height: the marker beside a
    // taller text, a one-line label beside the marker.
    const float marker_top = rect.Min.y + kPadY + (content_height - kMarker) / 2;
    // With that 15-point label, the marker starts at the top padding and the text sits 2.5 points
    // lower.
    const float text_top = rect.Min.y + kPadY + (content_height - text_height) / 2;
    const ImRect marker(ImVec2(rect.Min.x + kPadX, marker_top),
                        ImVec2(rect.Min.x + kPadX + kMarker, marker_top + kMarker));
    // The marker colour is never dimmed here; a disabled marker's alpha already comes from dimmed
    // in option_look.
    list->AddRectFilled(marker.Min, marker.Max, theme::to_imgui(dim(look.marker, false)), 5);
    if (selected) {
        paint::Painter painter(list);
        const ImVec2 c = marker.GetCenter();
        theme::paint_icon(painter, ImRect(ImVec2(c.x - 5.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y + 5.5f)),
                          theme::IconKind::Check, theme::black(204));
    } else if (multi) {
        ImRect edge = marker;
        edge.Expand(-0.5f);
        // marker_border is always set on this branch, because option_look fills it for every
        // unselected multi-select row.
        list->AddRect(edge.Min, edge.Max, theme::to_imgui(*look.marker_border), 4.5f, 0, 1.0f);
    } else {
        text::Layout digit =
            text::layout_line(std::to_string(number), theme::Face::Semibold, 11.0f, look.number);
        const ImVec2 c = marker.GetCenter();
        text::paint(list, ImVec2(c.x - digit.size.x / 2, c.y - digit.size.y / 2), digit);
    }
    const float text_x = marker.Max.x + kGap;
    text::paint(list, ImVec2(text_x, text_top), title);
    if (detail) text::paint(list, ImVec2(text_x, text_top + title.size.y + 1), *detail);
    // The focus ring is drawn 1.5 points outside the row's edge.
    if (r.focused) {
        ImRect outline = rect;
        outline.Expand(1.5f);
        list->AddRect(outline.Min, outline.Max, theme::to_imgui(theme::kAccent), 10, 0, 1.0f);
    }
    a11y::record_item(a11y::Role::Button, option_label(number, label, multi));
    return r;
}

}  // namespace question
