// The "New sessions and tasks", "Notifications", updates (with the About
// header), usage counts and "Help" groups.
// [SECTION] Row helpers
// [SECTION] New sessions and tasks
// [SECTION] Notifications
// [SECTION] Updates
// [SECTION] Usage counts and Help

#include <algorithm>
#include <cmath>

#include "model/display.h"
#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace settings {

namespace {

using Pref = bool model::Prefs::*;

// [SECTION] Row helpers
void pref_switch(ui::ScreenContext& ctx, std::string_view label, Pref field, bool disabled = false) {
    // Draws the sessions, notifications, updates, usage counts and help groups, plus the pure
    // rules for the driver note and the update button and note. Boolean preferences go through
    // pref_switch, which names its field by a member pointer, copies prefs, sets that field and
    // queues ApplyPrefs. Other controls queue one action each, such as RefreshToolkit or
    // UpdateNow. Rows are built with row_rule first, then row_at for the rectangle, painting
    // inside it, and end_row to reserve it. System state is only read.
    ImGui::BeginDisabled(disabled);
    const auto flipped = toggle_row(label, ctx.model.prefs.*field);
    ImGui::EndDisabled();
    // With no change this frame, nothing is queued.
    if (!flipped) return;
    model::Prefs p = ctx.model.prefs;
    // The member pointer sets just the field this switch shows, for example
    // &model::Prefs::show_me.
    p.*field = *flipped;
    ctx.actions.push_back(app::Action::ApplyPrefs{std::move(p)});
}

text::Layout note_layout(std::string_view s, float width) {
    text::Options o;
    // The wrap width is clamped to 1 so a collapsed column still lays out.
    o.wrap_width = std::max(width, 1.0f);
    return text::layout({components::rich_text_str(s, 11, theme::Face::Regular, kGrey)}, o);
}

// A row of at least 38 points at the cursor, after the rule; returns its
// rectangle once `height` is known.
ImRect row_at(float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // No rule is drawn here, so callers call row_rule first. The height never drops below
    // kRowHeight, even for a shorter note.
    return ImRect(at, ImVec2(at.x + width, at.y + std::max(height, kRowHeight)));
}

void end_row(const ImRect& row) {
    ImGui::SetCursorScreenPos(row.Min);
    components::interact(0, row, false);
}

// The width a toolkit button takes for a caption in Inter Medium 12.
float tool_button_width(std::string_view caption) {
    // The rounded caption width plus 11 points of padding on each side plus 4 more. A 40.3-point
    // caption gives 40 + 22 + 4 = 66. It sizes the buttons before they are drawn so the note
    // beside them can wrap.
    return std::round(text::layout_line(caption, theme::Face::Medium, 12, theme::white(255)).size.x) +
           2 * 11 + 4;
}

void link_row(ui::ScreenContext& ctx, std::string_view shown, std::string address) {
    row_rule();
    const ImRect row = row_at(kRowHeight);
    const text::Layout lay = text::layout_line(shown, theme::Face::Regular, 12, kAccent);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - lay.size.y / 2));
    // The link is the clickable item, and its address is moved into the OpenLink action.
    if (components::link_button(shown, 12, theme::Face::Regular, kAccent).clicked)
        ctx.actions.push_back(app::Action::OpenLink{std::move(address)});
    end_row(row);
}

constexpr std::string_view kDriverText =
    "Agents Pyrvane starts can see and work your apps (your browser, forms, desktop apps) in the background, "
    "with their own cursor, without taking over your mouse. Uses Cua Driver (open source).";

}  // namespace

// [SECTION] New sessions and tasks
std::string driver_note(bool computer_use, const std::optional<model::ComputerStatus>& computer) {
    std::string out(kDriverText);
    // Without the preference or a driver status, only the fixed description is returned.
    if (!computer_use || !computer) return out;
    // Statuses are tested in this order, so "ready" wins even if the driver also reports missing.
    // A status matching none adds nothing.
    if (computer->status == "ready") {
        out += " Ready (Cua Driver " + computer->version.value_or("") + ").";
    } else if (computer->driver_missing()) {
        out += " " + std::string(model::ComputerStatus::kDriverNotInstalled);
    } else if (computer->status == "failed") {
        std::string why = computer->message.value_or("unknown error");
        while (!why.empty() && why.back() == '.') why.pop_back();
        out += " Cua Driver didn't start: " + why + ". Switch it off and on to try again.";
    } else if (computer->status == "installing") {
        out += " Downloading Cua Driver\u2026";
    }
    return out;
}

void sessions_group(ui::ScreenContext& ctx) {
    pref_switch(ctx, "Include a screenshot of my screen when starting a session",
                &model::Prefs::screenshot_new_sessions);
    group_note(
        "The new agent gets a screenshot of the screen you're on (without Pyrvane) with its first message, "
        "for "
        "context. It stays on this computer. Needs screen capture permission; you can also switch it per "
        "session.");
    pref_switch(ctx, "Show me on screen", &model::Prefs::show_me);
    // The live switch is shown when the preference is off or computer_use_holds accepts it with
    // the current status. Otherwise a disabled switch shows off while the stored preference stays
    // on.
    if (model::computer_use_holds(ctx.model.prefs.computer_use, ctx.model.computer) ||
        !ctx.model.prefs.computer_use) {
        pref_switch(ctx, "Let agents use this computer's apps", &model::Prefs::computer_use);
    } else {
        // Wanted, but no driver can be had: the switch shows that it is off.
        ImGui::BeginDisabled(true);
        (void)toggle_row("Let agents use this computer's apps", false);
        ImGui::EndDisabled();
    }
    group_note(driver_note(ctx.model.prefs.computer_use, ctx.model.computer));
    pref_switch(ctx, "Ask before agents act", &model::Prefs::ask_first);
    group_note(
        "Off: agents Pyrvane starts work without stopping to ask (Claude Code, Codex and others in their "
        "auto-approve mode), so tasks finish on their own. On: each agent asks you before it runs commands "
        "or "
        "changes files.");
    pref_switch(ctx, "Connect new sessions to Vesmark Bus", &model::Prefs::bus_for_sessions);
    group_note(
        "Agents Pyrvane starts (Claude Code, Codex, OpenCode, Vesmark) can see and message each other and "
        "share "
        "tasks. Everything stays on this computer.");
    pref_switch(ctx, "Also give new sessions the list of tools on this computer",
                &model::Prefs::toolkit_in_sessions);

    // The tool list row: the note wraps beside the two buttons.
    row_rule();
    ImGui::Dummy(ImVec2(0, 10));
    const std::string_view note =
        "Pyrvane keeps a short list of what this computer has (tools, apps, local models) for agents it "
        "starts. "
        "Tasks always get it. You can add your own notes at the end of the list.";
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float spacing = 8;
    // The note's width leaves room for both buttons, the gap between them and 8 more. With 500
    // available and buttons of 66 and 80: 500 − 66 − 80 − 8 − 8 = 338.
    const float note_width =
        avail - tool_button_width("Open List") - tool_button_width("Refresh") - spacing - 8;
    const text::Layout lay = note_layout(note, note_width);
    // The row grows to the wrapped note's height, never below kRowHeight.
    const ImRect row = row_at(lay.size.y);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - lay.size.y / 2));
    components::text_block(lay, note);
    const RowButton buttons[] = {{"Refresh"}, {"Open List"}};
    // Indices follow the buttons array: 0 is Refresh and 1 is Open List.
    const auto clicked = right_buttons(buttons, row.Max.x, row.GetCenter().y);
    end_row(row);
    if (clicked == 0u) ctx.actions.push_back(app::Action::RefreshToolkit{});
    if (clicked == 1u) ctx.actions.push_back(app::Action::OpenToolkitList{});
    ImGui::Dummy(ImVec2(0, 10));
}

// [SECTION] Notifications
void notifications_group(ui::ScreenContext& ctx) {
    const model::Prefs& prefs = ctx.model.prefs;
    // An optional: nullopt, meaning not known, counts as allowed. Only an explicit false shows the
    // warning and hides the settings button.
    const std::optional<bool> allowed = ctx.model.system.notifications_allowed;
    pref_switch(ctx, "Notify me when an agent needs me", &model::Prefs::notifications);
    // Linux has no per-program switch to send the user to: what can be
    // missing is the desktop's notification service itself.
    if (allowed == false) {
        // Warning row: a 12-point icon at the left, with the text starting 20 points in.
        row_rule();
        const ImRect row = row_at(kRowHeight);
        const float cy = row.GetCenter().y;
        paint::Painter p(ImGui::GetWindowDrawList());
        theme::paint_icon(p, ImRect(ImVec2(row.Min.x, cy - 6), ImVec2(row.Min.x + 12, cy + 6)),
                          theme::IconKind::Warning, kAmber);
        const std::string_view warn = "No notification service found";
        const text::Layout lay = text::layout_line(warn, theme::Face::Medium, 12, kAmber);
        ImGui::SetCursorScreenPos(ImVec2(row.Min.x + 12 + 8, cy - lay.size.y / 2));
        components::text_block(lay, warn);
        end_row(row);
        group_note(
            "No notification service answered on this desktop's session bus (org.freedesktop.Notifications), "
            "so Pyrvane can't show notifications. Start your desktop's notification service, then open "
            "Settings again.");
    }
    // Disabled while the main notifications switch is off; its stored value is kept.
    pref_switch(ctx, "Also when an agent finishes its turn", &model::Prefs::notify_finished,
                !prefs.notifications);
    group_note(
        "Questions and permission prompts always notify (when notifications are on). Notifications are "
        "skipped "
        "for agents you've muted in Agents.");
    if (allowed != false && group_row("Open Notification Settings\u2026"))
        ctx.actions.push_back(app::Action::OpenNotificationSettings{});
}

// [SECTION] Updates
UpdateButton update_button(const model::SystemState& system) {
    // A running check takes precedence and disables the button. A known newer version turns it
    // into the install button.
    if (system.checking_updates) return {"Checking\u2026", false};
    if (system.update && system.update->newer) return {"Install Update\u2026", true};
    return {"Check for Updates\u2026", true};
}

std::optional<std::string> update_note(const model::SystemState& system) {
    // An error takes precedence over any result. With neither an error nor a result there is no
    // note.
    if (system.update_error) return *system.update_error;
    if (!system.update) return std::nullopt;
    if (system.update->newer) return "Version " + system.update->version + " is available.";
    return "You're up to date.";
}

void updates_group(ui::ScreenContext& ctx) {
    const model::SystemState& system = ctx.model.system;
    // The About header: the logo at 52 x 52 beside the name and version.
    ImGui::Dummy(ImVec2(0, 14));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect logo(at, ImVec2(at.x + 52, at.y + 52));
    // The logo is painted only once its texture exists, but its 52-point square is kept either
    // way.
    if (ctx.images.logo.id != nullptr)
        paint::draw(ImGui::GetWindowDrawList(),
                    paint::ImageShape{ctx.images.logo.id, logo, {0, 0}, {1, 1}, 0});
    const text::Layout name = text::layout_line("Vesmark Pyrvane", theme::Face::Bold, 17, theme::white(255));
    const std::string version_text = "Version " + system.version;
    const text::Layout version = text::layout_line(version_text, theme::Face::Regular, 13, kGrey);
    const float column_h = name.size.y + 2 + version.size.y;
    // The name and version column is centred on the logo. A 20-point name, a 2-point gap and a
    // 16-point version make 38, so it starts 19 above the logo's centre.
    const float top = logo.GetCenter().y - column_h / 2;
    ImGui::SetCursorScreenPos(ImVec2(logo.Max.x + 14, top));
    components::text_block(name, "Vesmark Pyrvane");
    ImGui::SetCursorScreenPos(ImVec2(logo.Max.x + 14, top + name.size.y + 2));
    components::text_block(version, version_text);
    // The cursor returns to the header's top, and interact reserves the full width down to the
    // logo's bottom so the following content starts below the logo.
    ImGui::SetCursorScreenPos(at);
    components::interact(
        0, ImRect(at, ImVec2(at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f), logo.Max.y)), false);
    ImGui::Dummy(ImVec2(0, 14));

    row_rule();
    const UpdateButton b = update_button(system);
    const ImRect row = row_at(kRowHeight);
    const ImVec2 size = button_size(b.caption);
    ImGui::SetCursorScreenPos(ImVec2(row.Min.x, row.GetCenter().y - size.y / 2));
    ImGui::BeginDisabled(!b.enabled);
    // Disabled while checking. A click queues UpdateNow whichever caption is shown.
    const bool clicked = button(b.caption).clicked;
    ImGui::EndDisabled();
    end_row(row);
    if (clicked) ctx.actions.push_back(app::Action::UpdateNow{});
    if (auto note = update_note(system)) group_note(*note);
}

// [SECTION] Usage counts and Help
void usage_counts_group(ui::ScreenContext& ctx) {
    // This switch reads ctx.env rather than prefs and has its own action.
    if (auto on = toggle_row("Share usage counts", ctx.env.usage_counts))
        ctx.actions.push_back(app::Action::SetUsageCounts{*on});
    group_note(
        "How often Pyrvane and its features are used, so we know what to improve. Never your code, messages, "
        "commands or folder names. If you sign in to Vesmark, counts are linked to your Vesmark account and "
        "email.");
}

void help_group(ui::ScreenContext& ctx) {
    if (group_row("Report a Problem\u2026")) ctx.actions.push_back(app::Action::ReportProblem{});
    if (group_row("Send Logs\u2026")) ctx.actions.push_back(app::Action::SendLogs{});
    // The logs note appears only once a logs result exists.
    if (ctx.model.system.logs) group_note(model::logs_report_text(*ctx.model.system.logs));
    if (group_row("Show Welcome Guide")) ctx.actions.push_back(app::Action::ShowWelcome{});
    link_row(ctx, model::kVesmarkSiteDomain, model::vesmark_site_address());
    // The support address gets a mailto: scheme so the link opens a mail message.
    link_row(ctx, model::kSupportEmail, "mailto:" + std::string(model::kSupportEmail));
}

}  // namespace settings
