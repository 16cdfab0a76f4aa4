// The check, just before keys are pressed, that the prompt they answer is
// still the agent's open prompt: by the hook events first, then, for the ids
// the Claude Code transcript reader makes ("t-..."), by the transcript.
#pragma once

#include <string_view>
#include <vector>

#include "model/agent.h"
#include "model/hook_event.h"

namespace computer {

bool prompt_still_open(const model::Agent& agent, std::string_view prompt_id);

// The same against given live hook events.
bool prompt_still_open(const std::vector<model::HookEvent>& live, const model::Agent& agent,
                       std::string_view prompt_id);

}  // namespace computer
