// [SECTION] Group frame and slot
// [SECTION] Buttons
// [SECTION] Switch row
// [SECTION] Note and button row
// [SECTION] Picker row

#include "ui/settings/frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/hotkey_label.h"
#include "ui/a11y/recorder.h"
#include "ui/components/agent_logo.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace settings {

namespace {

// The slot lives in the root window's state storage, so a child window drawn inside a group reads
// and writes the same slot as the window that holds it.
ImGuiStorage& slot_storage() { return ImGui::GetCurrentWindow()->RootWindow->StateStorage; }
// The keys are hashed without the ID stack's seed, so the same key is found whatever IDs are
// pushed when a row asks for it.
ImGuiID slot_key() { return ImHashStr("settings-group-top"); }
ImGuiID slot_set_key() { return ImHashStr("settings-group-top##set"); }

void fill(ImDrawList* l, const ImRect& r, std::uint8_t corner, theme::Rgba color) {
    paint::draw(l, paint::RectShape{r, corner, color, {}});
}

text::Layout wrapped(std::string_view s, theme::Face face, float size, theme::Rgba color, float width) {
    text::Options o;
    o.wrap_width = std::max(width, 1.0f);
    return text::layout({components::rich_text_str(s, size, face, color)}, o);
}

void outline(ImDrawList* l, const ImRect& r, float grow, float corner) {
    ImRect at = r;
    at.Expand(grow);
    l->AddRect(at.Min, at.Max, theme::to_imgui(kAccent), corner, 0, 1.0f);
}

}  // namespace

// [SECTION] Group frame and slot
void remember_group_top(float y) {
    // The flag is stored separately from the y because 0 is a valid screen y. Without it, an unset
    // slot could not be told apart from a group top at 0.
    slot_storage().SetFloat(slot_key(), y);
    slot_storage().SetBool(slot_set_key(), true);
}

std::optional<float> group_top() {
    if (!slot_storage().GetBool(slot_set_key(), false)) return std::nullopt;
    return slot_storage().GetFloat(slot_key(), 0.0f);
}

void forget_group_top() { slot_storage().SetBool(slot_set_key(), false); }

// A body's first row starts exactly at the stored top, so it gets no rule; later rows lie lower
// and do. Example: top 100 and cursor at 100.3 gives no rule, while a cursor at 138 does. The
// rule's thickness is one physical pixel: a framebuffer scale of 2 gives 0.5 points. Scales below
// 1 are treated as 1.
bool row_rule() {
    const std::optional<float> top = group_top();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (!top || at.y <= *top + 0.5f) return false;
    const float right = ImGui::GetContentRegionMaxAbs().x;
    const float pixel = 1.0f / std::max(ImGui::GetIO().DisplayFramebufferScale.y, 1.0f);
    fill(ImGui::GetWindowDrawList(), ImRect(ImVec2(at.x, at.y), ImVec2(right, at.y + pixel)), 0, kRuleColor);
    return true;
}

void group_title(std::string_view title) {
    const text::Layout lay = text::layout_line(title, theme::Face::Semibold, 13, theme::white(255));
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + 10, ImGui::GetCursorScreenPos().y));
    components::text_block(lay, title);
}

// Vertical item spacing is set to 0 for the title and body so that rows abut and their rules meet.
// The top is remembered only after the box has opened, so it marks the first row's y inside the
// box. Forgetting it afterwards keeps rows drawn after the group from getting rules.
void group(std::optional<std::string_view> title, const std::function<void()>& body) {
    const float spacing_x = ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing_x, 0));
    if (title) {
        ImGui::Dummy(ImVec2(0, 10));
        group_title(*title);
        ImGui::Dummy(ImVec2(0, 8));
    }
    components::Frame box(components::FrameStyle{{10, 10, 0, 0}, kGroupFill, std::nullopt, 10});
    remember_group_top(ImGui::GetCursorScreenPos().y);
    body();
    forget_group_top();
    // The box itself is spaced like the page's other items.
    ImGui::PopStyleVar();
    box.end();
}

// [SECTION] Buttons
ImVec2 button_size(std::string_view caption, const ButtonLook& look) {
    const text::Layout lay = text::layout_line(caption, look.face, look.size, look.color);
    // Rounding keeps edges on whole points; the 22 and 8 are the 11 and 4 points of inner space on
    // each side. Example: a caption of 40.3 by 14.6 gives a button of 62 by 23.
    return ImVec2(std::round(lay.size.x) + 22, std::round(lay.size.y) + 8);
}

// The background grades by state: pressed, then hovered, then idle. A disabled button overrides
// this with half the idle fill and dims the caption's first span to half strength. It is centred
// using the unrounded text size inside the rounded rectangle.
components::Response button(std::string_view caption, const ButtonLook& look) {
    text::Layout lay = text::layout_line(caption, look.face, look.size, look.color);
    components::Response r = components::allocate(components::make_id(caption), button_size(caption, look));
    const bool disabled = !r.enabled;
    theme::Rgba back = theme::white(r.pressed ? 0x33 : r.hovered ? 0x24 : 0x1A);
    if (disabled) {
        back = theme::scaled(theme::white(0x1A), 0.5f);
        lay.spans[0].color = theme::scaled(look.color, 0.5f);
    }
    ImDrawList* l = ImGui::GetWindowDrawList();
    fill(l, r.rect, 5, back);
    text::paint(l, ImVec2(r.rect.GetCenter().x - lay.size.x / 2, r.rect.GetCenter().y - lay.size.y / 2), lay);
    if (r.focused) outline(l, r.rect, 2, 7);
    a11y::record_item(a11y::Role::Button, caption);
    return r;
}

// `x` walks leftward: each button's width is subtracted before it is placed, then 8 points of gap.
// Example: right edge 500 with widths 60 and 80 puts the first button at 440–500 and the second at
// 352–432. `y` is the buttons' vertical centre. The cursor is put back afterwards so that the
// caller's own layout is undisturbed.
std::optional<std::size_t> right_buttons(std::span<const RowButton> buttons, float right_edge, float y) {
    const float spacing = 8;
    float x = right_edge;
    std::optional<std::size_t> clicked;
    const ImVec2 resume = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ImVec2 size = button_size(buttons[i].caption, buttons[i].look);
        x -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(x, y - size.y / 2));
        ImGui::BeginDisabled(!buttons[i].enabled);
        if (button(buttons[i].caption, buttons[i].look).clicked) clicked = i;
        ImGui::EndDisabled();
        x -= spacing;
    }
    ImGui::SetCursorScreenPos(resume);
    return clicked;
}

// [SECTION] Switch row
float toggle_label_width(float available, bool with_logo) {
    // The 36 is the switch track's width from `switch_shape` and the 18 is the logo's size, each
    // followed by one item spacing. Example: available 300, spacing 8, with a logo gives 300 − 36
    // − 8 − 26 = 230. The result never goes below 1.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float logo_part = with_logo ? 18 + spacing : 0.0f;
    return std::max(available - 36 - spacing - logo_part, 1.0f);
}

// The track is 36 by 16, centred 18 points in from the row's right end. The 20-by-14 knob is
// centred 11 points in from the track end matching `on`. Example: a row ending at x 400 gives a
// track of 364–400, and when on, a knob of 379–399.
SwitchShape switch_shape(const ImRect& row, bool on, bool disabled) {
    SwitchShape s;
    const ImVec2 c(row.Max.x - 18, row.GetCenter().y);
    s.track = ImRect(ImVec2(c.x - 18, c.y - 8), ImVec2(c.x + 18, c.y + 8));
    const float knob_cx = on ? s.track.Max.x - 11 : s.track.Min.x + 11;
    s.knob = ImRect(ImVec2(knob_cx - 10, c.y - 7), ImVec2(knob_cx + 10, c.y + 7));
    s.track_fill = on ? kAccent : theme::white(0x1A);
    s.knob_fill = on ? theme::white(255) : theme::opaque(0xE2E2E2);
    if (disabled) {
        s.track_fill = theme::scaled(s.track_fill, 89.0f / 255.0f);
        s.knob_fill = theme::scaled(s.knob_fill, 115.0f / 255.0f);
    }
    return s;
}

// The row is as tall as the wrapped label plus 16, and at least `kRowHeight`. The hit area is the
// whole row, so clicking the label also flips the switch.
std::optional<bool> toggle_row(std::string_view label, bool value, std::optional<Logo> logo) {
    row_rule();
    const bool disabled = components::layout_disabled();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const text::Layout lay =
        wrapped(label, theme::Face::Regular, 13, disabled ? theme::white(0x73) : theme::white(255),
                toggle_label_width(avail, logo.has_value()));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect row(at, ImVec2(at.x + avail, at.y + std::max(lay.size.y + 16, kRowHeight)));
    float label_x = row.Min.x;
    if (logo) {
        // Both IDs are pushed around the logo so that rows showing the same agent kind do not
        // share widget IDs.
        ImGui::PushID("settings-logo");
        ImGui::PushID(label.data(), label.data() + label.size());
        ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - 9));
        components::agent_logo(logo->images, logo->kind, 18);
        ImGui::PopID();
        ImGui::PopID();
        ImGui::SetCursorScreenPos(at);
        label_x += 18 + ImGui::GetStyle().ItemSpacing.x;
    }
    // The switch ID is made under its own prefix, so it cannot collide with a button or picker
    // that has the same label.
    ImGui::PushID("settings-switch");
    const ImGuiID id = components::make_id(label);
    ImGui::PopID();
    const components::Response r = components::interact(id, row);
    // The flipped value is drawn and recorded in the frame of the click, before the caller stores
    // it, so the switch never shows one frame out of date.
    const bool shown = r.clicked ? !value : value;
    ImDrawList* l = ImGui::GetWindowDrawList();
    text::paint(l, ImVec2(label_x, row.GetCenter().y - lay.size.y / 2), lay);
    const SwitchShape s = switch_shape(row, shown, disabled);
    fill(l, s.track, 8, s.track_fill);
    fill(l, s.knob, 7, s.knob_fill);
    if (r.focused) outline(l, s.track, 2, 10);
    a11y::record_item(a11y::Role::CheckBox, label, shown);
    if (r.clicked) return shown;
    return std::nullopt;
}

// [SECTION] Note and button row
void group_note(std::string_view text) {
    // Unlike the other rows, the note has no least height; its size comes only from the wrapped
    // text and the 10-point spaces.
    row_rule();
    ImGui::Dummy(ImVec2(0, 10));
    const text::Layout lay = wrapped(text, theme::Face::Regular, 11, kGrey, ImGui::GetContentRegionAvail().x);
    components::text_block(lay, text);
    ImGui::Dummy(ImVec2(0, 10));
}

// The button is centred vertically in a row at least `kRowHeight` high. The cursor is then reset
// and a full-width dummy reserves the row, so the next row starts below it rather than beside the
// button.
bool group_row(std::string_view text) {
    row_rule();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 size = button_size(text);
    const float height = std::max(kRowHeight, size.y);
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (height - size.y) / 2));
    const bool clicked = button(text).clicked;
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(avail, height));
    return clicked;
}

// [SECTION] Picker row
void picker_button(PickerButton& b) {
    const text::Layout lay = text::layout_line(b.shown, theme::Face::Regular, 13, theme::white(255));
    const float width = std::round(lay.size.x) + 30;
    ImGui::PushID("settings-picker");
    const ImGuiID id = components::make_id(b.label);
    const ImGuiID menu_id = ImHashStr("menu", 0, id);
    ImGui::PopID();
    const components::Response r = components::allocate(id, ImVec2(width, 24));
    const bool open = ImGui::IsPopupOpen(menu_id, 0);
    ImDrawList* l = ImGui::GetWindowDrawList();
    const ImRect chip(ImVec2(r.rect.Max.x - 3 - 19, r.rect.GetCenter().y - 10),
                      ImVec2(r.rect.Max.x - 3, r.rect.GetCenter().y + 10));
    fill(l, chip, 7, theme::white(open || r.pressed ? 0x29 : 0x14));
    paint::Painter p(l);
    const ImVec2 ic(r.rect.Max.x - 12.5f, r.rect.GetCenter().y);
    theme::paint_icon(p, ImRect(ImVec2(ic.x - 8, ic.y - 8), ImVec2(ic.x + 8, ic.y + 8)),
                      theme::IconKind::ChevronUpDown, theme::white(0xE0));
    text::paint(l, ImVec2(r.rect.Min.x, r.rect.GetCenter().y - lay.size.y / 2), lay);
    if (r.focused) outline(l, r.rect, 2, 6);
    a11y::record_item(a11y::Role::Button, b.label);
    // Besides the button, the shown option text is recorded as a separate label covering only the
    // text's width.
    if (a11y::Recorder* rec = a11y::current()) {
        a11y::Node shown;
        shown.role = a11y::Role::Label;
        shown.label = b.shown;
        shown.rect = ImRect(r.rect.Min, ImVec2(r.rect.Min.x + lay.size.x, r.rect.Max.y));
        rec->add(std::move(shown));
    }
    if (r.hovered && b.description) components::tooltip(*b.description);
    if (r.clicked) ImGui::OpenPopupEx(menu_id);
    // The button stands at the row's right end: the menu hangs from its right edge.
    ImGui::SetNextWindowPos(ImVec2(r.rect.Max.x, r.rect.Max.y + 2), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(170, 0), ImVec2(FLT_MAX, FLT_MAX));
    components::keep_popup_inside(menu_id);
    components::ListStyle list;
    if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings)) {
        for (std::string_view option : b.options) {
            const std::string name = b.labeller(option);
            ImGui::PushID(option.data(), option.data() + option.size());
            // An option is drawn as selected when its label matches the shown label. Choosing one
            // writes the option itself, not its label, through the reference in `chosen`.
            if (components::list_row(name.c_str(), name == b.shown)) b.chosen = std::string(option);
            a11y::record_item(a11y::Role::MenuItem, name);
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
}

// `chosen` starts as `current`, and `picker_button` writes it through its reference. Comparing it
// afterwards yields a result only when a different option was picked; re-choosing the current one
// returns nothing.
std::optional<std::string> picker_row(std::string_view label, std::string_view current,
                                      std::span<const std::string_view> options, const OptionLabel& labeller,
                                      std::optional<std::string_view> description) {
    std::string chosen(current);
    row_rule();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImRect row(at, ImVec2(at.x + avail, at.y + kRowHeight));
    std::string shown = labeller(current);
    // This uses the same width formula as `picker_button`, so the button placed at `row.Max.x -
    // button_width` ends flush with the row.
    const float button_width =
        std::round(text::layout_line(shown, theme::Face::Regular, 13, theme::white(255)).size.x) + 30;
    // The label at the left.
    const text::Layout lay = text::layout_line(label, theme::Face::Regular, 13, theme::white(255));
    // The label is clipped to the space left of the button, minus a 12-point gap. Example:
    // available 400 with a 110-wide button leaves 278.
    const float label_width = std::max(avail - button_width - 12, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - lay.size.y / 2));
    ImGui::PushClipRect(row.Min, ImVec2(row.Min.x + label_width, row.Max.y), true);
    const components::Response name = components::text_block(lay, label);
    ImGui::PopClipRect();
    if (name.hovered && description) components::tooltip(*description);
    // The button at the right end.
    ImGui::SetCursorScreenPos(ImVec2(row.Max.x - button_width, row.GetCenter().y - 12));
    PickerButton b{label, std::move(shown), options, labeller, description, chosen};
    picker_button(b);
    ImGui::SetCursorScreenPos(at);
    // The cursor is reset and the full row reserved, as in `group_row`, so that the absolute
    // positioning above does not disturb the layout.
    ImGui::Dummy(row.GetSize());
    if (chosen != current) return chosen;
    return std::nullopt;
}

std::optional<std::string> hotkey_picker(std::string_view label, std::string_view current,
                                         std::span<const std::string_view> options,
                                         std::optional<std::string_view> description) {
    // The labeller maps each stored option to its hotkey label, for both the button text and the
    // menu lines.
    return picker_row(
        label, current, options, [](std::string_view o) { return model::hotkey_label(o); }, description);
}

}  // namespace settings
