// The body of an Ask task card: the agent's messages chosen for the task,
// the agent's open question or the task's inbox card, one line on where the
// task stands, and the row with the agent's name, the delivery word and the
// "Open agent ↗" link. It holds no state; every effect is an action.
//
// Threads: the UI thread, inside a frame (status_line anywhere).
#pragma once

#include <optional>
#include <string>

#include "model/agents/agent.h"
#include "model/ask/task_link.h"
#include "model/status.h"
#include "ui/assistant/task_card.h"
#include "ui/panel/screen_context.h"

namespace ui::assistant {

// The status line of a task.
struct StatusLine {
    enum class Look : std::uint8_t {
        Plain,  // grey
        Amber,
        Busy,   // grey, after the busy spinner
        Error,  // red, with "Try again" on the newest task turn
    };
    std::string text;
    Look look = Look::Plain;

    bool operator==(const StatusLine&) const = default;
};

// What the line is for a task, its matched agent (or null), whether its turn
// is the newest with a task, and the harness install; none when the turn
// shows no line.
std::optional<StatusLine> status_line(const model::TaskLink& task, const model::Agent* agent, bool newest,
                                      const std::optional<model::HarnessStatus>& harness);

// The keys of the task's messages as id salts: "task-<turn>-<bubble key>",
// repeats numbered "#1", "#2", ...
std::vector<std::string> message_salts(std::uint64_t turn_id, std::span<const model::ChatMessage> messages);

// The body, drawn inside the task card's frame (the card hands in `follow`
// as the newest flag).
void task_status(ScreenContext& ctx, const TaskStatusArgs& args);

// The row under the status line.
void send_state(ScreenContext& ctx, const model::TaskLink& task, const model::Agent* agent);

}  // namespace ui::assistant
