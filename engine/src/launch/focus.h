// Bringing an agent's terminal (or canvas node) to the front. No foreground
// check: nothing is typed.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "model/agent.h"

namespace launch {

pv::Status focus_agent(const model::Agent& agent);

// The command that shows the pane's tmux session in a terminal: tmux with the
// pane's socket arguments, "attach-session", "-t" and the pane's target.
std::vector<std::string> tmux_attach_command(const model::TmuxPane& pane);

}  // namespace launch
