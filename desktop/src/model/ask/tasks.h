// What the desktop says about the tasks Ask Pyrvane started: the Ask-tasks
// section of the diagnostic text, and the agent the newest task went to.
// The view model's parts are passed in: the current Ask turns (oldest
// first), the saved conversations (newest first) and the watched agents.
#pragma once

#include <span>
#include <string>

#include "model/agents/agent.h"
#include "model/ask/ask.h"

namespace model {

// The links of started (not sent) tasks, from the current turns and then the
// saved ones (a turn both current and saved counts once), newest started_at
// first (undated links last), at most 5 lines such as
//   - claude, started 2025-03-01T10:00:00.5Z, session none, shows: closed
// joined by line feeds; "none" without any.
std::string ask_tasks_report(std::span<const AssistantTurn> current, std::span<const Conversation> saved,
                             std::span<const Agent> agents);

// The agent of the newest current turn that has a task (started or sent),
// found by the link's agent_id, else by its session; null when there is no
// such turn or agent, or when the agent's live flag is false. Older tasks are
// never tried.
const Agent* last_task_agent(std::span<const AssistantTurn> current, std::span<const Agent> agents);

// The agent a typed reply goes to: last_task_agent's agent, but only when it
// can take replies now (live, or no live value, and can_reply); else null.
const Agent* reply_candidate(std::span<const AssistantTurn> current, std::span<const Agent> agents);

}  // namespace model
