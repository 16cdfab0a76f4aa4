// Pages 1 and 2 of the Welcome window: app access for agents with how it
// works, then "A few choices" (the agent for tasks, open at login,
// notifications, the agents' status hooks, usage counts, the message
// shortcut). Each choice is a rounded row with an amber icon, a title and a
// description, and a control at its right; a flip or click appends one
// action, and the row shows the stored value again on the next frame.
//
// Threads: the UI thread, inside a frame (the texts: any).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/view_model.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/icons.h"

namespace welcome {

// True when neither Claude Code nor Codex is installed and set up.
bool needs_task_agent(const model::Model& model);

// What the task-agent row shows.
enum class TaskAgentControl { Spinner, Ready, TryAgain };
struct TaskAgentRow {
    std::string description;
    TaskAgentControl control;
};
TaskAgentRow task_agent_row(const model::Model& model);

// The app-access description's suffix: " Ready.", ... or empty.
std::string_view app_access_suffix(const model::Model& model);

// The exact-status description, naming the agents' settings files of the platform.
std::string exact_status_description(const model::Model& model);

// The exact-status control: the On badge, the spinner, or the button
// ("Turn On" or "Update") with its note (the red error, or the one-agent note).
struct HooksChoice {
    bool on_badge = false;
    bool spinner = false;
    std::string_view button;          // when neither of the above
    std::optional<std::string> note;  // under the button
    bool note_is_error = false;
};
HooksChoice hooks_choice(const model::Model& model);

// One choice row: the control is drawn first at the right edge, then the
// icon, title and description fill what is left.
void choice_row(theme::IconKind icon, std::string_view title, std::string_view description,
                const std::function<void()>& control);

// The green check with "On".
void on_badge();

void page_app_access(ui::ScreenContext& ctx);
void page_choices(ui::ScreenContext& ctx);

}  // namespace welcome
