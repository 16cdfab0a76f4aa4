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

// Opens a new terminal window (titled "@<handle>") that runs the attach
// command of the agent's tmux pane. The session is checked first, so a
// server or session that has gone gives tmux's own text ("tmux has-session
// failed: ...") and nothing is started. Fails with "agent is not in tmux"
// for an agent without a pane, and with the terminal's failure.
pv::Status attach_tmux_pane(const model::Agent& agent);

}  // namespace launch
