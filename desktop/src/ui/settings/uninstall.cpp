// The uninstall group of the About page and the contents of its two dialogs:
// the confirmation, and the progress and result dialog. The window
// (window.cpp) decides which dialog shows and what closing it does.

#include <algorithm>

#include "ui/components/response.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"
#include "ui/text/layout.h"

namespace settings {

namespace {

text::Layout wrapped(std::string_view s, theme::Face face, float size, theme::Rgba color) {
    text::Options o;
    o.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return text::layout({components::rich_text_str(s, size, face, color)}, o);
}

void title(std::string_view s) {
    components::text_block(wrapped(s, theme::Face::Semibold, 16, theme::white(255)), s);
}

void body_text(std::string_view s) { components::text_block(wrapped(s, theme::Face::Regular, 12, kGrey), s); }

// Buttons laid out from the right on their own line; the index clicked.
std::optional<std::size_t> buttons_line(std::span<const RowButton> buttons) {
    float height = 0;
    for (const RowButton& b : buttons) height = std::max(height, button_size(b.caption, b.look).y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const auto clicked = right_buttons(buttons, right, at.y + height / 2);
    ImGui::Dummy(ImVec2(1, height));
    return clicked;
}

// A text inside a vertical scroll area at most 240 points tall.
void scrolled_text(const char* id, std::string_view s) {
    const text::Layout lay = wrapped(s, theme::Face::Regular, 12, kGrey);
    const float height = std::min(lay.size.y, 240.0f);
    ImGui::BeginChild(id, ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), std::max(height, 1.0f)),
                      false, ImGuiWindowFlags_NoBackground);
    components::text_block(wrapped(s, theme::Face::Regular, 12, kGrey), s);
    ImGui::EndChild();
}

}  // namespace

std::string_view uninstall_last_step(model::Platform platform) {
    return platform == model::Platform::Windows ? "removes the app"
                                                : "quits, leaving its program folder for you to delete";
}

std::string_view uninstall_anyway_caption(model::Platform platform) {
    return platform == model::Platform::Windows ? "Remove App Anyway" : "Uninstall Anyway";
}

std::string_view uninstall_failed_title(model::Platform platform) {
    return platform == model::Platform::Windows ? "Couldn't remove the app"
                                                : "Delete Pyrvane's folder to finish";
}

std::string_view uninstall_failed_button(model::Platform platform) {
    return platform == model::Platform::Windows ? "OK" : "Quit";
}

std::string uninstall_confirm_text(model::Platform platform, std::string_view folder) {
    const std::string keep = " Your agents and any sessions Pyrvane started keep running.";
    if (platform == model::Platform::Windows) {
        return "This signs out of Vesmark, removes Pyrvane's hooks from Claude Code and Codex (restoring "
               "your "
               "previous settings), its support files and its settings, then " +
               std::string(uninstall_last_step(platform)) + "." + keep;
    }
    const std::string named = folder.empty() ? std::string() : " (" + std::string(folder) + ")";
    return "This signs out of Vesmark, removes Pyrvane's hooks from Claude Code and Codex (restoring your "
           "previous settings), its menu and sign-in entries, your AI key in the keyring, its support files "
           "and its settings, then quits. Its program folder" +
           named + " is left in place: delete it after Pyrvane quits." + keep;
}

std::string joined_failures(const std::vector<std::string>& failures) {
    std::string out;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += failures[i];
    }
    return out;
}

void uninstall_group(ui::ScreenContext& ctx) {
    if (group_row("Uninstall Vesmark Pyrvane\u2026")) ctx.ui.settings_uninstall = true;
    group_note(
        "Signs out of Vesmark, removes the hooks (restoring your agents' settings), support files and "
        "settings, "
        "then " +
        std::string(uninstall_last_step(ctx.model.caps.platform)) + ".");
}

void uninstall_confirm_dialog(ui::ScreenContext& ctx) {
    title("Uninstall Vesmark Pyrvane?");
    body_text(uninstall_confirm_text(ctx.model.caps.platform, ctx.model.system.program_folder));
    const RowButton buttons[] = {{"Cancel"}, {"Uninstall", {12, theme::Face::Semibold, kRed}}};
    const auto clicked = buttons_line(buttons);
    if (clicked == 0u) ctx.ui.settings_uninstall = false;
    if (clicked == 1u) {
        ctx.ui.settings_uninstall = false;
        ctx.actions.push_back(app::Action::StartUninstall{});
    }
}

void uninstall_progress_dialog(ui::ScreenContext& ctx, bool& dismissed) {
    const model::Uninstall& u = ctx.model.system.uninstall;
    const model::Platform platform = ctx.model.caps.platform;
    using State = model::Uninstall::State;
    switch (u.state) {
        case State::Removing: {
            title("Uninstalling Vesmark Pyrvane\u2026");
            const ImVec2 at = ImGui::GetCursorScreenPos();
            components::paint_spinner(12, kGrey, ctx.env);
            ImGui::SetCursorScreenPos(ImVec2(at.x + 12 + 8, at.y));
            body_text("Signing out and removing Pyrvane's hooks, files and settings\u2026");
            group_note("Your agents and running sessions are left alone.");
            break;
        }
        case State::Partial: {
            title("Some of Pyrvane couldn't be removed");
            scrolled_text("settings-uninstall-failures", joined_failures(u.failures));
            const RowButton buttons[] = {{"Keep the App"}, {uninstall_anyway_caption(platform)}};
            const auto clicked = buttons_line(buttons);
            if (clicked == 0u) dismissed = true;
            if (clicked == 1u) ctx.actions.push_back(app::Action::RemoveAppAnyway{});
            break;
        }
        case State::AppFailed: {
            title(uninstall_failed_title(platform));
            scrolled_text("settings-uninstall-message", u.message);
            const RowButton ok[] = {{uninstall_failed_button(platform)}};
            if (buttons_line(ok)) dismissed = true;
            break;
        }
        case State::Idle: break;
    }
}

}  // namespace settings
