/*
 * Builds the controls of the two Welcome pages from the model. Each choice_row draws its control
 * first at the right edge, using a width kept in ImGui state storage from the previous frame, then
 * lays out the icon, title and description in the width that is left. Pure functions
 * (task_agent_row, hooks_choice, app_access_suffix, exact_status_description) decide the texts and
 * which control a row gets, and the step functions draw that control. Controls do not edit the
 * model: a flip or click changes only a local value and pushes one app::Action, so a control shows
 * the new state only after the model changes.
 */
#include "ui/settings/welcome_choices.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "model/hotkey_label.h"
#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/response.h"
#include "ui/components/spinner.h"
#include "ui/components/switch_row.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/settings/frame.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace welcome {

namespace {

using model::HookState;

using settings::kGreen;
using settings::kGrey;
using settings::kRed;
// Shown when notifications_allowed holds false, with kNoNotificationServiceWhy as its hover
// tooltip.
constexpr std::string_view kNoNotificationService = "None found";
constexpr std::string_view kNoNotificationServiceWhy =
    "No notification service answered on this desktop's session bus (org.freedesktop.Notifications).";
// Shared by three task_agent_row cases: no harness info, Missing, and Installing.
constexpr std::string_view kVesmarkDownloading =
    "No Claude Code or Codex here, so Pyrvane is downloading Vesmark for your tasks (once, a few minutes). "
    "Nothing to do.";

// Exact string match against each entry; an empty list gives false.
bool has(const std::vector<std::string>& list, std::string_view kind) {
    return std::find(list.begin(), list.end(), kind) != list.end();
}

// A kind with no entry in the hooks map counts as Off, so hooks_choice sees an agent that was
// never reported as not hooked.
HookState hook_of(const model::Model& m, const std::string& kind) {
    const auto it = m.system.hooks.find(kind);
    return it == m.system.hooks.end() ? HookState::Off : it->second;
}

// A wrapped text of the given width, painted at the cursor.
void wrapped(std::string_view text, float size, theme::Face face, theme::Rgba color, float width) {
    text::Options opt;
    // Clamped to at least 1 so a zero or negative width still produces a layout.
    opt.wrap_width = std::max(width, 1.0f);
    components::text_block(text::layout({components::rich_text_str(text, size, face, color)}, opt));
}

void heading(std::string_view title, std::string_view line) {
    components::label_str(title, 22, theme::Face::Bold, theme::white(255));
    components::label_str(line, 13.5f, theme::Face::Regular, kGrey);
}

void ready_mark() { components::label_str("✓ Ready", 12, theme::Face::Semibold, kGreen); }

// The prefs with one change, as the Settings window sends them.
void apply(ui::ScreenContext& ctx, const std::function<void(model::Prefs&)>& change) {
    model::Prefs edited = ctx.model.prefs;
    change(edited);
    ctx.actions.push_back(app::Action::ApplyPrefs{std::move(edited)});
}

void pref_switch(ui::ScreenContext& ctx, std::string_view title, bool model::Prefs::*field) {
    // A local copy of the stored value: switch_row flips only this copy, and the model changes
    // once the ApplyPrefs action is handled.
    bool on = ctx.model.prefs.*field;
    if (components::switch_row("", on, title).changed)
        apply(ctx, [field, on](model::Prefs& p) { p.*field = on; });
}

// A rounded pill 16 points wider and 6 taller than the label, with the text inset 8 across and 3
// down, recorded for accessibility as a label.
void key_cap(std::string_view label) {
    const text::Layout lay = text::layout_line(label, theme::Face::Brand, 12.5f, theme::white(255));
    const components::Response r =
        components::allocate(components::make_id("key-cap"), ImVec2(lay.size.x + 16, lay.size.y + 6), false);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(r.rect.Min, r.rect.Max, theme::to_imgui(theme::white(0x12)), 6);
    text::paint(list, ImVec2(r.rect.Min.x + 8, r.rect.Min.y + 3), lay);
    a11y::record_item(a11y::Role::Label, label);
}

void notifications_step(ui::ScreenContext& ctx) {
    const auto& allowed = ctx.model.system.notifications_allowed;
    // Linux has no per-program switch for notifications: what can be missing
    // is the desktop's notification service itself. "On" only once one has
    // answered.
    if (!allowed) {
        // notifications_allowed is unset until a service has been probed, so the spinner covers
        // the time before an answer.
        components::paint_spinner(14, kGrey, ctx.env);
        return;
    }
    if (!*allowed) {
        components::label_str(kNoNotificationService, 12, theme::Face::Medium, kGrey);
        if (ImGui::IsItemHovered()) components::tooltip(kNoNotificationServiceWhy);
        return;
    }
    if (ctx.model.prefs.notifications) {
        on_badge();
    } else if (components::button("Turn On", components::ButtonForm::Compact).clicked) {
        apply(ctx, [](model::Prefs& p) { p.notifications = true; });
    }
}

void hooks_step(ui::ScreenContext& ctx) {
    const HooksChoice choice = hooks_choice(ctx.model);
    // The checks follow hooks_choice's order: the badge wins over the spinner, and the button only
    // shows when neither is set.
    if (choice.on_badge) return on_badge();
    if (choice.spinner) {
        components::paint_spinner(16, kGrey, ctx.env);
        return;
    }
    components::ItemSpacing spacing(4);
    // A column aligned to the right: as wide as its wider part, each part
    // ending at its right edge.
    const float button_w = text::layout_line(choice.button, theme::Face::Semibold, 12, {}).size.x + 24;
    std::optional<text::Layout> note;
    if (choice.note) {
        text::Options opt;
        opt.wrap_width = 220;
        note = text::layout({components::rich_text(*choice.note, 11, theme::Face::Regular,
                                                   choice.note_is_error ? kRed : kGrey)},
                            opt);
        // Right-aligns the note: each row's glyphs move right by the gap between the note's width
        // and that row's width. For example, in a 200-point-wide note a 150-point row moves 50
        // points, so it also ends at 200.
        for (const text::Row& row : note->rows)
            for (std::size_t g = row.first; g < row.first + row.count; ++g)
                note->glyphs[g].x += note->size.x - row.width;
    }
    // Column width is the wider of button and note. With an 80-point button and a 200-point note,
    // the button starts 120 points in and the note at the column's left.
    const float width = std::max(button_w, note ? note->size.x : 0.0f);
    const float left = ImGui::GetCursorScreenPos().x;
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(left + width - button_w, ImGui::GetCursorScreenPos().y));
    if (components::button(choice.button, components::ButtonForm::Compact).clicked)
        ctx.actions.push_back(app::Action::SetHooks{true});
    if (note) {
        ImGui::SetCursorScreenPos(ImVec2(left + width - note->size.x, ImGui::GetCursorScreenPos().y));
        components::text_block(*note);
    }
    ImGui::EndGroup();
}

void task_agent_step(ui::ScreenContext& ctx, TaskAgentControl control) {
    switch (control) {
        // Each case returns, so a row shows exactly one of the spinner, the ready mark or the
        // button.
        case TaskAgentControl::Spinner: components::paint_spinner(14, kGrey, ctx.env); return;
        case TaskAgentControl::Ready: ready_mark(); return;
        case TaskAgentControl::TryAgain:
            if (components::button("Try again", components::ButtonForm::Compact).clicked)
                ctx.actions.push_back(app::Action::PrepareHarness{});
            return;
    }
}

void how_it_works() {
    components::Frame frame(components::FrameStyle{{14, 14, 14, 14}, theme::white(0x12), std::nullopt, 12});
    components::ItemSpacing spacing(8);
    ImGui::BeginGroup();
    const float width = ImGui::GetContentRegionAvail().x;
    components::label_str("How it works", 13.5f, theme::Face::Semibold, theme::white(255));
    for (std::string_view line :
         {"They work in the background with their own cursor, so you can keep using your computer.",
          "They only use your apps for something you asked them to do.",
          "Pyrvane downloads Cua Driver (open source) the first time.", "Turn it off anytime in Settings."}) {
        components::label_str("•", 12.5f, theme::Face::Regular, theme::kAccent);
        ImGui::SameLine(0, 8);
        // The wrap width is what remains on the line after the bullet and its 8-point gap.
        wrapped(line, 12.5f, theme::Face::Regular, theme::white(0xD9), ImGui::GetContentRegionAvail().x);
    }
    // A zero-height item as wide as the region makes the group, and so the frame, span the full
    // width even when every line is short.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
}

}  // namespace

bool needs_task_agent(const model::Model& m) {
    const auto& installed = m.new_session.installed;
    // An unknown list (not yet checked) or an empty one both count as needing the task agent.
    if (!installed || installed->empty()) return true;
    for (const char* kind : {"claude", "codex"})
        if (has(*installed, kind) && !has(m.new_session.never_set_up, kind)) return false;
    return true;
}

TaskAgentRow task_agent_row(const model::Model& m) {
    // The checks run in order: unknown agents, then an agent of the user's own, then the harness
    // state, with Failed falling through to the message below.
    if (!m.new_session.installed)
        return {"Checking which agents this computer has…", TaskAgentControl::Spinner};
    if (!needs_task_agent(m))
        return {"Tasks use your Claude Code or Codex. You can change it in Settings.",
                TaskAgentControl::Ready};
    if (!m.harness) return {std::string(kVesmarkDownloading), TaskAgentControl::Ready};
    switch (m.harness->status) {
        case model::HarnessState::Missing: return {std::string(kVesmarkDownloading), TaskAgentControl::Ready};
        case model::HarnessState::Installing:
            return {std::string(kVesmarkDownloading), TaskAgentControl::Spinner};
        case model::HarnessState::Ready:
            return {"Tasks use Vesmark. Install Claude Code or Codex anytime and Pyrvane finds it.",
                    TaskAgentControl::Ready};
        case model::HarnessState::Failed: break;
    }
    constexpr std::string_view kCouldnt =
        "Pyrvane couldn't download Vesmark, the agent it uses when there's no Claude Code or Codex";
    // The engine's reason when it gave one (no Node.js download address,
    // a refused download): advice about the network would send the user
    // looking in the wrong place.
    std::string why = m.harness->message.value_or("");
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (!why.empty()) return {std::string(kCouldnt) + ": " + why + ".", TaskAgentControl::TryAgain};
    return {std::string(kCouldnt) + ". Check your internet connection and try again.",
            TaskAgentControl::TryAgain};
}

std::string_view app_access_suffix(const model::Model& m) {
    // Empty when computer use is off or there is no computer state yet.
    if (!m.prefs.computer_use || !m.computer) return "";
    const std::string& s = m.computer->status;
    if (s == "ready") return " Ready.";
    // Checked before the "failed" status, so a missing driver gives this text even when the status
    // is "failed"; any status not matched here gives an empty suffix.
    if (m.computer->driver_missing()) return " Cua Driver isn't installed on this computer.";
    if (s == "failed") return " Cua Driver didn't start; Settings can try again.";
    if (s == "installing") return " Downloading Cua Driver…";
    return "";
}

std::string exact_status_description(const model::Model& m) {
    // The path style follows the platform: Windows describes the files by folder with backslashes,
    // other platforms use home-relative paths.
    const std::string files =
        m.caps.platform == model::Platform::Windows
            ? "the .claude\\settings.json and .codex\\config.toml files in your user folder"
            : "~/.claude/settings.json and ~/.codex/config.toml";
    return "Lets Claude Code and Codex tell Pyrvane the moment they finish or need permission, so you can "
           "Allow "
           "or Deny from Pyrvane. Adds Pyrvane to " +
           files + ", after backing both up. Restart running agents afterwards.";
}

HooksChoice hooks_choice(const model::Model& m) {
    const HookState c = hook_of(m, "claude");
    const HookState x = hook_of(m, "codex");
    HooksChoice out;
    // Both agents On shows the badge even while a change is busy or an error is stored.
    if (c == HookState::On && x == HookState::On) {
        out.on_badge = true;
        return out;
    }
    if (m.system.hooks_busy) {
        out.spinner = true;
        return out;
    }
    // "Update" depends only on Claude Code's state; Codex needing an update alone still gets "Turn
    // On".
    out.button = c == HookState::NeedsUpdate ? "Update" : "Turn On";
    // A stored error replaces the one-agent note. Otherwise the note appears only when exactly one
    // agent is On: Claude On and Codex Off gives "On for Claude Code only".
    if (m.system.hooks_error) {
        out.note = *m.system.hooks_error;
        out.note_is_error = true;
    } else if ((c == HookState::On) != (x == HookState::On)) {
        out.note = c == HookState::On ? "On for Claude Code only" : "On for Codex only";
    }
    return out;
}

void on_badge() {
    const text::Layout lay = text::layout_line("On", theme::Face::Semibold, 12, kGreen);
    const components::Response r =
        components::allocate(components::make_id("on-badge"), ImVec2(lay.size.x + 16, lay.size.y), false);
    ImDrawList* list = ImGui::GetWindowDrawList();
    paint::Painter p(list);
    const float cy = r.rect.GetCenter().y;
    theme::paint_icon(p,
                      ImRect(ImVec2(r.rect.Min.x + 0.5f, cy - 5.5f), ImVec2(r.rect.Min.x + 11.5f, cy + 5.5f)),
                      theme::IconKind::Check, kGreen);
    text::paint(list, ImVec2(r.rect.Min.x + 16, r.rect.Min.y), lay);
    a11y::record_item(a11y::Role::Label, "On");
}

void choice_row(theme::IconKind icon, std::string_view title, std::string_view description,
                const std::function<void()>& control) {
    // The ID scope is the title, so each row keeps its own stored control width; rows with the
    // same title would share one.
    ImGui::PushID(std::string(title).c_str());
    components::Frame frame(components::FrameStyle{{12, 12, 12, 12}, theme::white(0x12), std::nullopt, 12});
    components::ItemSpacing spacing(0);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    // The control's width is known once it is drawn: it is kept from the
    // last frame to place it against the right edge.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("control-width");
    const float control_w = storage->GetFloat(width_key, 0);
    // (Before it has been measured it starts at the left, where it has the
    // whole width to size itself in.)
    ImGui::SetCursorScreenPos(ImVec2(control_w > 0 ? top.x + avail - control_w : top.x, top.y));
    ImGui::BeginGroup();
    control();
    ImGui::EndGroup();
    const ImRect control_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Saved for the next frame's placement, since the control's size is known only after it is
    // drawn.
    storage->SetFloat(width_key, control_rect.GetWidth());

    ImGui::SetCursorScreenPos(top);
    ImGui::BeginGroup();
    // The icon cell is one title line tall, so the icon is centred on the title's first line
    // rather than on the whole row.
    const float line_h = text::layout_line("A", theme::Face::Semibold, 13.5f, {}).size.y;
    const components::Response cell = components::allocate(0, ImVec2(22, line_h), false);
    paint::Painter p(ImGui::GetWindowDrawList());
    const ImVec2 c = cell.rect.GetCenter();
    theme::paint_icon(p, ImRect(ImVec2(c.x - 7.5f, c.y - 7.5f), ImVec2(c.x + 7.5f, c.y + 7.5f)), icon,
                      theme::kAccent);
    ImGui::SameLine(0, 12);
    // Text gets what is left after the 22-point icon, two 12-point gaps and the control. For
    // example, 500 available with an 80-point control leaves 374.
    const float text_w = std::max(1.0f, avail - 22 - 12 - control_rect.GetWidth() - 12);
    ImGui::BeginGroup();
    wrapped(title, 13.5f, theme::Face::Semibold, theme::white(255), text_w);
    ImGui::Dummy(ImVec2(0, 3));
    wrapped(description, 12, theme::Face::Regular, kGrey, text_w);
    ImGui::EndGroup();
    ImGui::EndGroup();
    // The box holds the control too, and spans the content area.
    const float bottom = std::max(ImGui::GetItemRectMax().y, control_rect.Max.y);
    ImGui::SetCursorScreenPos(ImVec2(top.x, ImGui::GetItemRectMax().y));
    // Pads from the text's bottom down to that point across the full width, so the frame closes
    // around a control taller than the text.
    ImGui::Dummy(ImVec2(avail, bottom - ImGui::GetItemRectMax().y));
    frame.end();
    ImGui::PopID();
}

void page_app_access(ui::ScreenContext& ctx) {
    components::ItemSpacing spacing(14);
    heading(
        "Let agents use your apps",
        "Agents you start from Pyrvane can do things in your apps for you: fill in a form in your browser, "
        "sort files into a folder, change a setting.");
    const std::string description = "Recommended. Agents see and use your apps when they work on a task." +
                                    std::string(app_access_suffix(ctx.model));
    choice_row(theme::IconKind::PointAsk, "Let agents use your apps", description, [&] {
        // The live switch shows when the pref is off or computer_use_holds accepts the current
        // computer state; otherwise the pref is on but can't take effect.
        if (!ctx.model.prefs.computer_use || model::computer_use_holds(true, ctx.model.computer)) {
            pref_switch(ctx, "Let agents use your apps", &model::Prefs::computer_use);
            return;
        }
        // Wanted, but no driver can be had: the switch shows that it is off.
        ImGui::BeginDisabled(true);
        bool off = false;
        (void)components::switch_row("", off, "Let agents use your apps");
        ImGui::EndDisabled();
    });
    how_it_works();
}

void page_choices(ui::ScreenContext& ctx) {
    components::ItemSpacing spacing(14);
    heading("A few choices", "All optional. You can change them later in Settings.");
    const TaskAgentRow agent = task_agent_row(ctx.model);
    choice_row(theme::IconKind::Terminal, "Agent for your tasks", agent.description,
               [&] { task_agent_step(ctx, agent.control); });
    choice_row(theme::IconKind::Power, "Open at login",
               "Keep the pyrvane there whenever you're using your computer.",
               [&] { pref_switch(ctx, "Open at login", &model::Prefs::open_at_login); });
    choice_row(
        theme::IconKind::BellBadge, "Notifications",
        "A notification when an agent finishes or asks you something, even when the pyrvane is out of sight.",
        [&] { notifications_step(ctx); });
    choice_row(theme::IconKind::Bolt, "Exact status (recommended)", exact_status_description(ctx.model),
               [&] { hooks_step(ctx); });
    choice_row(
        theme::IconKind::Layers, "Share usage counts",
        "How often Pyrvane and its features are used, so we know what to improve. Never your code, messages, "
        "commands or folder names. If you sign in to Vesmark, counts are linked to your Vesmark account and "
        "email.",
        [&] {
            // This switch reads from ctx.env, not from prefs, and sends its own SetUsageCounts
            // action rather than ApplyPrefs.
            bool on = ctx.env.usage_counts;
            if (components::switch_row("", on, "Share usage counts").changed)
                ctx.actions.push_back(app::Action::SetUsageCounts{on});
        });
    choice_row(theme::IconKind::Keyboard, "Shortcut", "Opens the message box from anywhere.",
               [&] { key_cap(model::hotkey_label(ctx.model.prefs.message_hotkey)); });
}

}  // namespace welcome
