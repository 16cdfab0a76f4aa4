// The bodies of the Settings window's groups and the uninstall dialogs'
// contents. Each body draws its rows into the group frame (frame.h) and
// turns every user change into one action; the few UI-state fields a body
// owns (the own-key editor, the uninstall confirmation) it edits directly.
// Next to the bodies stand the pure rules they show, for tests.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/caps.h"
#include "model/prefs.h"
#include "model/status.h"
#include "model/system_state.h"
#include "ui/panel/screen_context.h"

namespace settings {

// [SECTION] General, agent kinds, agent hooks
void general_group(ui::ScreenContext& ctx);
void agent_kinds_group(ui::ScreenContext& ctx);
void agent_hooks_group(ui::ScreenContext& ctx);

// The agent kinds of the Agents tab, in row order.
inline constexpr std::array<std::string_view, 18> kAgentKindRows = {
    "claude", "codex", "opencode", "pi",      "vesmark", "gemini", "grok",  "cursor", "qwen",
    "goose",  "aider", "amp",      "copilot", "kimi",    "droid",  "crush", "auggie", "muse"};

inline constexpr std::array<std::string_view, 4> kMessageHotkeyOptions = {
    "ctrl+alt+space", "ctrl+shift+space", "ctrl+alt+l", "none"};
inline constexpr std::array<std::string_view, 3> kPointAskHotkeyOptions = {"ctrl+alt+p", "ctrl+alt+k",
                                                                           "none"};
inline constexpr std::array<std::string_view, 2> kEdgeOptions = {"right", "left"};
// "Left edge" for exactly "left", "Right edge" for anything else.
std::string edge_option(std::string_view stored);

// The edited preferences with a kind's every copy removed from `muted`, then
// appended once when it is to be muted.
model::Prefs with_muted(const model::Prefs& prefs, std::string_view kind, bool muted);

// The hooks buttons, rightmost first, and the install flag each sends.
struct HookButton {
    std::string caption;
    bool install = false;
};
std::vector<HookButton> hooks_buttons(const std::map<std::string, model::HookState>& hooks);
// The state shown for a kind: a missing entry counts as off.
model::HookState hook_state(const std::map<std::string, model::HookState>& hooks, std::string_view kind);
// "Off", "On" or "Needs update".
std::string_view hook_state_text(model::HookState state);

// [SECTION] Sessions, notifications, updates, usage counts, help
void sessions_group(ui::ScreenContext& ctx);
void notifications_group(ui::ScreenContext& ctx);
void updates_group(ui::ScreenContext& ctx);
void usage_counts_group(ui::ScreenContext& ctx);
void help_group(ui::ScreenContext& ctx);

// The driver note under "Let agents use this computer's apps".
std::string driver_note(bool computer_use, const std::optional<model::ComputerStatus>& computer);
// The updates button's caption and whether it is enabled; the note under it.
struct UpdateButton {
    std::string_view caption;
    bool enabled = true;
};
UpdateButton update_button(const model::SystemState& system);
std::optional<std::string> update_note(const model::SystemState& system);

// [SECTION] Own AI key
void own_key_group(ui::ScreenContext& ctx);

// [SECTION] Uninstall
void uninstall_group(ui::ScreenContext& ctx);
void uninstall_confirm_dialog(ui::ScreenContext& ctx);
// Sets `dismissed` when "Keep the App" or "OK" was clicked.
void uninstall_progress_dialog(ui::ScreenContext& ctx, bool& dismissed);

// The platform wording of the last step, the Partial dialog's second button,
// and the AppFailed dialog's title and button. Where no installer put the
// program (Linux) the last step is quitting, the program's folder left for
// the user; the AppFailed dialog says so and its button ends the program.
std::string_view uninstall_last_step(model::Platform platform);
std::string_view uninstall_anyway_caption(model::Platform platform);
std::string_view uninstall_failed_title(model::Platform platform);
std::string_view uninstall_failed_button(model::Platform platform);
// The confirmation's text; `folder` is the program's folder (empty: unknown).
std::string uninstall_confirm_text(model::Platform platform, std::string_view folder);
// The failures joined with a blank line between them.
std::string joined_failures(const std::vector<std::string>& failures);

}  // namespace settings
