// The General group, the agent kinds group and the agent hooks group.

#include <algorithm>
#include <cmath>

#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/components/response.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace settings {

namespace {

// Draws the General, agent kinds and agent hooks groups of the Settings window, and derives the
// hook buttons they show. Each control reads the current model. When the user changes something,
// the control copies the preferences, alters one field and queues an ApplyPrefs action through
// apply, or it queues a SetHooks action. Nothing in the model is written here. The hooks group
// reads hook states and the busy and error flags from the system state. It lays out one status row
// per agent, then a buttons row whose captions and install flags come from hooks_buttons, so a
// click index maps straight back to that list.
void apply(ui::ScreenContext& ctx, model::Prefs prefs) {
    ctx.actions.push_back(app::Action::ApplyPrefs{std::move(prefs)});
}

// Passed to the Point & Ask hotkey picker as the description shown with it.
constexpr std::string_view kPointAskDescription =
    "Hold the shortcut, select an area and say what you want. A card shows a screenshot of it; Enter asks "
    "Vesmark, or sends it to the agent.";

constexpr std::string_view kHooksNote =
    "Claude Code and Codex tell Pyrvane the moment they finish or need permission. Pyrvane backs up "
    "~/.claude/settings.json and ~/.codex/config.toml before changing them, and restores them when you turn "
    "this "
    "off. Restart running agents afterwards.";

// A text laid out on one row, painted with its left edge at x and its middle at cy.
ImRect paint_line(std::string_view s, float size, theme::Rgba color, float x, float cy) {
    // The line is laid out first so its height is known and the top can be set to cy minus half of
    // it. The returned rectangle is exactly the painted area, which callers hand to the
    // accessibility recorder.
    const text::Layout lay = text::layout_line(s, theme::Face::Regular, size, color);
    const ImVec2 at(x, cy - lay.size.y / 2);
    text::paint(ImGui::GetWindowDrawList(), at, lay);
    return ImRect(at, ImVec2(at.x + lay.size.x, at.y + lay.size.y));
}

void record_label(std::string_view label, const ImRect& rect) {
    // A node is added only while an accessibility recorder is active; otherwise the label is
    // dropped and nothing else happens.
    if (a11y::Recorder* rec = a11y::current()) {
        a11y::Node n;
        n.role = a11y::Role::Label;
        n.label = std::string(label);
        n.rect = rect;
        rec->add(std::move(n));
    }
}

void icon_at(theme::IconKind icon, ImVec2 centre, float side, theme::Rgba color) {
    // The icon fills a square of side `side` centred on `centre`. For example, side 12 at (100,
    // 50) covers (94, 44) to (106, 56).
    paint::Painter p(ImGui::GetWindowDrawList());
    theme::paint_icon(p,
                      ImRect(ImVec2(centre.x - side / 2, centre.y - side / 2),
                             ImVec2(centre.x + side / 2, centre.y + side / 2)),
                      icon, color);
}

// A row of the group's width, `height` high, at the cursor (after the rule).
ImRect take_row(float height) {
    // The rule comes before the cursor is read, so the row starts below the rule.
    row_rule();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Width is clamped to at least 1 so a collapsed content region never yields an empty or
    // inverted rectangle.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The row is reserved through interact, and the same rectangle is returned so the caller can
    // paint inside it.
    components::interact(0, ImRect(at, ImVec2(at.x + width, at.y + height)), false);
    return ImRect(at, ImVec2(at.x + width, at.y + height));
}

void hook_status_row(std::string_view name, model::HookState state) {
    const ImRect row = take_row(kRowHeight);
    const float cy = row.GetCenter().y;
    record_label(name, paint_line(name, 13, theme::white(255), row.Min.x, cy));
    const std::string_view text = hook_state_text(state);
    const theme::Rgba color = state == model::HookState::On            ? kGreen
                              : state == model::HookState::NeedsUpdate ? kAmber
                                                                       : kGrey;
    // The state text is measured before painting so it can be right-aligned: it starts at the
    // row's right edge minus its width.
    const float width = text::layout_line(text, theme::Face::Regular, 12, color).size.x;
    const ImRect shown = paint_line(text, 12, color, row.Max.x - width, cy);
    // The state gets its own accessibility node, naming the agent and its state, such as the name
    // followed by ": On".
    record_label(std::string(name) + ": " + std::string(text), shown);
    // Off shows no icon. On gets a check and NeedsUpdate gets a refresh icon, 12 wide, centred 14
    // points left of the text: 6 for half the icon plus an 8-point gap.
    if (state != model::HookState::Off)
        icon_at(state == model::HookState::On ? theme::IconKind::CheckCircle : theme::IconKind::Refresh,
                ImVec2(shown.Min.x - 8 - 6, cy), 12, color);
}

}  // namespace

// [SECTION] General
std::string edge_option(std::string_view stored) { return stored == "left" ? "Left edge" : "Right edge"; }

void general_group(ui::ScreenContext& ctx) {
    const model::Prefs& prefs = ctx.model.prefs;
    // Each control returns a value only on the frame the user changes it. The edited copy carries
    // that one change, and the model is left for the ApplyPrefs action to update.
    if (auto on = toggle_row("Open at login", prefs.open_at_login)) {
        model::Prefs p = prefs;
        p.open_at_login = *on;
        apply(ctx, std::move(p));
    }
    // Any edge other than Right is shown as "left". Any picked value other than "left" is stored
    // as Right.
    const std::string_view edge = prefs.edge == model::Edge::Right ? "right" : "left";
    if (auto chosen = picker_row("Pyrvane position", edge, kEdgeOptions, edge_option)) {
        model::Prefs p = prefs;
        p.edge = *chosen == "left" ? model::Edge::Left : model::Edge::Right;
        apply(ctx, std::move(p));
    }
    // The hotkey options arrays hold the choosable shortcuts, including "none".
    if (auto chosen =
            hotkey_picker("Shortcut to message an agent", prefs.message_hotkey, kMessageHotkeyOptions)) {
        model::Prefs p = prefs;
        p.message_hotkey = *chosen;
        apply(ctx, std::move(p));
    }
    if (auto chosen = hotkey_picker("Point & Ask (hold, point, speak)", prefs.point_ask_hotkey,
                                    kPointAskHotkeyOptions, kPointAskDescription)) {
        model::Prefs p = prefs;
        p.point_ask_hotkey = *chosen;
        apply(ctx, std::move(p));
    }
    if (auto on = toggle_row("Check for updates automatically", prefs.automatic_updates)) {
        model::Prefs p = prefs;
        p.automatic_updates = *on;
        apply(ctx, std::move(p));
    }
}

// [SECTION] Agent kinds
model::Prefs with_muted(const model::Prefs& prefs, std::string_view kind, bool muted) {
    // Every copy is erased before the optional append, so at most one entry per kind remains. For
    // example, muted ["grok","grok"] with muted=false gives [], and with true gives ["grok"] at
    // the end, so re-muting moves a kind to the back.
    model::Prefs p = prefs;
    std::erase(p.muted, std::string(kind));
    if (muted) p.muted.emplace_back(kind);
    return p;
}

void agent_kinds_group(ui::ScreenContext& ctx) {
    const model::Prefs& prefs = ctx.model.prefs;
    // Rows follow kAgentKindRows order, and a kind shows as on unless it appears in prefs.muted.
    for (std::string_view kind : kAgentKindRows) {
        const bool on = std::find(prefs.muted.begin(), prefs.muted.end(), kind) == prefs.muted.end();
        const std::string label = model::agent_display_name(kind);
        // The switch means "not muted", so the flipped value is inverted before it is stored as
        // the muted flag.
        if (auto flipped = toggle_row(label, on, Logo{ctx.images, kind}))
            apply(ctx, with_muted(prefs, kind, !*flipped));
    }
}

// [SECTION] Agent hooks
model::HookState hook_state(const std::map<std::string, model::HookState>& hooks, std::string_view kind) {
    // The key is copied into a std::string for the map's lookup, and a missing key reads as Off.
    auto it = hooks.find(std::string(kind));
    return it == hooks.end() ? model::HookState::Off : it->second;
}

std::string_view hook_state_text(model::HookState state) {
    switch (state) {
        case model::HookState::On: return "On";
        case model::HookState::NeedsUpdate: return "Needs update";
        // Off breaks out of the switch, so it, and any value the switch doesn't name, returns
        // "Off".
        case model::HookState::Off: break;
    }
    return "Off";
}

std::vector<HookButton> hooks_buttons(const std::map<std::string, model::HookState>& hooks) {
    using model::HookState;
    // The buttons depend only on these two states.
    const HookState c = hook_state(hooks, "claude");
    const HookState x = hook_state(hooks, "codex");
    const bool any_on = c != HookState::Off || x != HookState::Off;
    const bool all_on = c == HookState::On && x == HookState::On;
    const bool any_update = c == HookState::NeedsUpdate || x == HookState::NeedsUpdate;
    std::vector<HookButton> out;
    // Worked cases: both Off gives ["Turn On"]. One On and the other Off gives ["Turn On for
    // Both", "Turn Off"]. Either NeedsUpdate gives ["Update", "Turn Off"]. Both On gives ["Turn
    // Off"]. The first button installs; Turn Off sends install=false.
    if (!all_on) out.push_back({any_update ? "Update" : any_on ? "Turn On for Both" : "Turn On", true});
    if (any_on) out.push_back({"Turn Off", false});
    return out;
}

void agent_hooks_group(ui::ScreenContext& ctx) {
    const model::SystemState& system = ctx.model.system;
    // Status rows come first, then the buttons row, then the error if there is one, then the note.
    hook_status_row("Claude Code", hook_state(system.hooks, "claude"));
    hook_status_row("Codex", hook_state(system.hooks, "codex"));

    // Buttons row: the spinner at the left while busy, the buttons at the right.
    const ImRect row = take_row(kRowHeight);
    // The cursor is saved as take_row left it, because the spinner and buttons reposition it.
    // Restoring it afterwards lets later rows lay out from there.
    const ImVec2 resume = ImGui::GetCursorScreenPos();
    if (system.hooks_busy) {
        ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - 6));
        components::paint_spinner(12, kGrey, ctx.env);
    }
    const std::vector<HookButton> buttons = hooks_buttons(system.hooks);
    std::vector<RowButton> row_buttons;
    // row_buttons mirrors buttons index for index, so the clicked index picks the matching install
    // flag. While busy, each button is disabled on its own as well as inside BeginDisabled.
    for (const HookButton& b : buttons) row_buttons.push_back({b.caption, {}, !system.hooks_busy});
    ImGui::BeginDisabled(system.hooks_busy);
    const auto clicked = right_buttons(row_buttons, row.Max.x, row.GetCenter().y);
    ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(resume);
    if (clicked) ctx.actions.push_back(app::Action::SetHooks{buttons[*clicked].install});

    if (system.hooks_error) {
        row_rule();
        ImGui::Dummy(ImVec2(0, 10));
        // The text column is narrowed by the 12-point icon plus an 8-point gap, the same 20 points
        // the cursor moves right by below.
        const float width = std::max(ImGui::GetContentRegionAvail().x - 12 - 8, 1.0f);
        text::Options o;
        o.wrap_width = width;
        const text::Layout lay = text::layout(
            {components::rich_text_ref(*system.hooks_error, 11, theme::Face::Regular, kAmber)}, o);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The icon is centred on at most the first 14 points of the message. A 30-point tall
        // wrapped message gives min(30, 14)/2 = 7, putting the icon's centre 7 below the top.
        icon_at(theme::IconKind::Warning, ImVec2(at.x + 6, at.y + std::min(lay.size.y, 14.0f) / 2), 12,
                kAmber);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 12 + 8, at.y));
        components::text_block(lay, *system.hooks_error);
        // The cursor goes back to the left edge while keeping the y the text block ended at, so
        // the padding lands below the message.
        ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetCursorScreenPos().y));
        ImGui::Dummy(ImVec2(0, 18));
    }
    // The note is shown whatever the hook states are.
    group_note(kHooksNote);
}

}  // namespace settings
