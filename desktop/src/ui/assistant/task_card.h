// The card of an Ask turn's task: the agent it went to, the messages chosen
// for it (task_messages.h) and the frame; what it says inside is the task
// status view's, which the Ask thread hands in. Also the row that holds the
// Ask panel's close button at its right end.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "model/agents/agent.h"
#include "model/agents/chat.h"
#include "model/ask/task_link.h"
#include "ui/panel/screen_context.h"

namespace ui::assistant {

// What the task status view is given inside the card's frame.
struct TaskStatusArgs {
    std::span<const model::ChatMessage> messages;  // the chosen messages
    std::uint64_t turn_id = 0;                     // the Ask turn
    const model::Agent* agent = nullptr;           // the task's agent, when found
    bool follow = false;                           // the Ask panel follows this turn's agent chat
    const model::TaskLink* task = nullptr;         // the task
};
using TaskStatusView = std::function<void(ScreenContext&, const TaskStatusArgs&)>;

// Finds the task's agent (by agent_id, else by session), chooses the
// messages and draws the frame (margins 10, black at 18 %, a 1-point white
// stroke at 10 %, corner 12) with the status view inside; an empty view
// leaves the frame empty.
void task_card(ScreenContext& ctx, std::uint64_t turn_id, const model::TaskLink& task, bool follow,
               const TaskStatusView& status_view);

// Runs the close button at the right end of the current row, in a scope of
// its own; the button's width is taken from the last frame.
void close_button_row(const std::function<void()>& close_button);

}  // namespace ui::assistant
