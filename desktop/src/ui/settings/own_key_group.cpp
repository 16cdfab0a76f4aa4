// The "Your own AI key" group: the stored key's state, the editor (provider,
// key, model) and its buttons. The typed key lives only in the UI state's
// unsaved field and is wiped as soon as the saved-key row replaces the
// editor or the user cancels.

#include <algorithm>
#include <cmath>

#include "common/wipe.h"
#include "model/own_key/own_key.h"
#include "ui/a11y/recorder.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/components/text_field.h"
#include "ui/paint/shapes.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"
#include "ui/text/layout.h"

namespace settings {

namespace {

// Draws the own-key group. Which row it shows depends on the keyring status; edits go into the UI
// state, while saves and removals go out as actions. own_key_group picks a loading line, the
// saved-key row or the editor (provider buttons, key field, model field, save row), then adds any
// error and the billing note. The editor writes straight into ctx.ui: provider, typed key text and
// model. Save is enabled only when OwnKey::from_editor builds a record from those fields. The
// typed key is wiped whenever the saved row is drawn and when editing is cancelled.
constexpr std::string_view kKeyringNote =
    "Pyrvane can't reach the system keyring (Secret Service), so it can't save or use "
    "your "
    "key. Unlock it and try again.";
constexpr std::string_view kBillingNote =
    "Your provider bills you for these questions. Pyrvane sends your key to Vesmark's server only to pass "
    "each "
    "question on; it's never stored.";
constexpr model::Provider kProviders[] = {model::Provider::OpenAi, model::Provider::Anthropic,
                                          model::Provider::OpenRouter};

// Draws the rule, then returns a full-width row below it, at least 1 wide. Nothing is reserved
// until end_row.
ImRect row_at(float height = kRowHeight) {
    row_rule();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return ImRect(at, ImVec2(at.x + width, at.y + height));
}

void end_row(const ImRect& row) {
    // The cursor moves back to the row's top before interact registers the row rectangle, so the
    // row is placed by its own rectangle whatever its contents did to the cursor.
    ImGui::SetCursorScreenPos(row.Min);
    components::interact(0, row, false);
}

void text_row(std::string_view s, float size, theme::Rgba color) {
    const ImRect row = row_at();
    const text::Layout lay = text::layout_line(s, theme::Face::Regular, size, color);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - lay.size.y / 2));
    components::text_block(lay, s);
    end_row(row);
}

void saved_row(ui::ScreenContext& ctx, const model::KeyStatus& saved) {
    // Wiped on every frame this row shows, so no typed key outlives a successful save.
    pv::wipe(ctx.ui.own_key_text);
    std::string label = std::string(model::provider_display_name(saved.provider)) + " key " + saved.ending;
    // The model is appended after a middle dot only when one is stored, giving "<provider> key
    // <ending> · <model>".
    if (!saved.model.empty()) label += " \u00b7 " + saved.model;
    const ImRect row = row_at();
    const bool busy = ctx.model.own_key.busy;
    const RowButton buttons[] = {{"Remove key", {}, !busy}, {"Edit", {}, !busy}};
    // Room is reserved for each button plus an 8-point gap before and after it. The one-row label
    // is cut at the remaining width, so it never runs under the buttons.
    float buttons_w = 8;
    for (const RowButton& b : buttons) buttons_w += button_size(b.caption).x + 8;
    text::Options o;
    o.max_rows = 1;
    o.wrap_width = std::max(row.GetWidth() - buttons_w, 1.0f);
    const text::Layout lay =
        text::layout({components::rich_text_str(label, 13, theme::Face::Regular, theme::white(255))}, o);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - lay.size.y / 2));
    components::text_block(lay, label);
    const auto clicked = right_buttons(buttons, row.Max.x, row.GetCenter().y);
    end_row(row);
    // clicked is an optional index, and comparing it with 0u is false when nothing was clicked.
    if (clicked == 0u) {
        ctx.actions.push_back(app::Action::RemoveOwnKey{});
    } else if (clicked == 1u) {
        // Edit copies the provider and model into the editor but not the key, so the key must be
        // typed again.
        ctx.ui.own_key_editing = true;
        ctx.ui.own_key_provider = saved.provider;
        ctx.ui.own_key_model = saved.model;
    }
}

void provider_picker(ui::ScreenContext& ctx) {
    const ImRect row = row_at();
    float x = row.Min.x;
    for (model::Provider p : kProviders) {
        const std::string_view name = model::provider_display_name(p);
        const ImVec2 size = button_size(name);
        ImGui::SetCursorScreenPos(ImVec2(x, row.GetCenter().y - size.y / 2));
        const bool selected = ctx.ui.own_key_provider == p;
        // The ID scope keeps the provider-named IDs apart from other items with the same text.
        ImGui::PushID("own-key-provider");
        const components::Response r = components::allocate(components::make_id(name), size);
        ImGui::PopID();
        // Selected takes precedence over pressed and hovered, so the chosen provider always keeps
        // the accent fill.
        const theme::Rgba back = selected    ? theme::at_alpha(kAccent, 0x59)
                                 : r.pressed ? theme::white(0x33)
                                 : r.hovered ? theme::white(0x24)
                                             : theme::white(0x1A);
        ImDrawList* l = ImGui::GetWindowDrawList();
        paint::draw(l, paint::RectShape{r.rect, 5, back, {}});
        const text::Layout lay = text::layout_line(name, theme::Face::Medium, 12, theme::white(255));
        text::paint(l, ImVec2(r.rect.GetCenter().x - lay.size.x / 2, r.rect.GetCenter().y - lay.size.y / 2),
                    lay);
        if (r.focused) {
            ImRect ring = r.rect;
            ring.Expand(2);
            l->AddRect(ring.Min, ring.Max, theme::to_imgui(kAccent), 7);
        }
        a11y::record_item(a11y::Role::Button, name, selected);
        // Clicking the provider already chosen changes nothing.
        if (r.clicked && !selected) ctx.ui.own_key_provider = p;
        // The next button starts 8 points after the right edge of the one just drawn.
        x = ImGui::GetItemRectMax().x + 8;
    }
    end_row(row);
}

void field_row(std::string_view id, std::string& text, std::string_view hint, bool masked) {
    const ImRect row = row_at();
    const float height = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - height / 2));
    components::text_field(id, text, hint, row.GetWidth(), masked);
    end_row(row);
}

void editor(ui::ScreenContext& ctx) {
    provider_picker(ctx);
    // The hint follows the provider chosen above, in this same frame.
    const std::string hint = std::string(model::provider_display_name(ctx.ui.own_key_provider)) + " API key";
    field_row("own-key-input", ctx.ui.own_key_text, hint, true);
    field_row("own-key-model", ctx.ui.own_key_model, "Model (optional; empty uses Vesmark's default)", false);

    const bool busy = ctx.model.own_key.busy;
    const std::optional<model::OwnKey> record =
        model::OwnKey::from_editor(ctx.ui.own_key_provider, ctx.ui.own_key_text, ctx.ui.own_key_model);
    // Save is enabled only when the fields make a valid record and no save is running; while one
    // runs, the caption shows progress.
    std::vector<RowButton> buttons = {{busy ? "Saving\u2026" : "Save Key", {}, record.has_value() && !busy}};
    // Cancel exists only while editing a saved key, so index 1 can only ever be Cancel.
    if (ctx.ui.own_key_editing) buttons.push_back({"Cancel", {}, true});
    const ImRect row = row_at();
    const auto clicked = right_buttons(buttons, row.Max.x, row.GetCenter().y);
    end_row(row);
    // The record built from this frame's fields is what gets saved.
    if (clicked == 0u && record) {
        ctx.actions.push_back(
            app::Action::OwnKeyCommand{app::OwnKeyCommand{app::OwnKeyCommand::Save{*record}}});
    } else if (clicked == 1u) {
        ctx.ui.own_key_editing = false;
        pv::wipe(ctx.ui.own_key_text);
    }
}

}  // namespace

void own_key_group(ui::ScreenContext& ctx) {
    const model::OwnKeyState& state = ctx.model.own_key;
    using State = model::KeyStatus::State;
    // Saved shows the key row unless the user chose Edit. Unavailable explains the keyring and
    // still offers the editor. Missing goes straight to the editor.
    switch (state.status.state) {
        case State::Loading: text_row("Reading the system keyring\u2026", 13, kGrey); break;
        case State::Saved:
            if (!ctx.ui.own_key_editing) {
                saved_row(ctx, state.status);
                break;
            }
            editor(ctx);
            break;
        case State::Unavailable:
            group_note(kKeyringNote);
            editor(ctx);
            break;
        case State::Missing: editor(ctx); break;
    }
    // An error is shown in red below whichever rows were drawn.
    if (state.error) {
        row_rule();
        ImGui::Dummy(ImVec2(0, 10));
        text::Options o;
        o.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        components::text_block(
            text::layout({components::rich_text_ref(*state.error, 11, theme::Face::Regular, kRed)}, o),
            *state.error);
        ImGui::Dummy(ImVec2(0, 10));
    }
    group_note(kBillingNote);
}

}  // namespace settings
