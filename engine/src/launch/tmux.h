// Driving agents that run inside tmux through the tmux program itself (found
// and addressed as procs/tmux_panes.h says): the check that the pane still
// shows the agent's terminal, and typing text and keys into the pane. Only
// tmux servers of the engine's own user are driven.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "launch/typing_error.h"
#include "model/agent.h"
#include "procs/tmux_panes.h"
#include "run/run_helper.h"

namespace launch {

constexpr auto kTmuxLimit = std::chrono::seconds(5);             // every command that types or checks
constexpr auto kTmuxEnterDelay = std::chrono::milliseconds(60);  // between a line and its Enter

// Runs tmux for the pane's server with `args`; "tmux <first arg> failed:
// <stderr>" on an exit code other than 0. A socket path owned by another
// user is refused before anything runs.
pv::Result<run::HelperOutput> tmux_capture(const model::TmuxPane& pane, const std::vector<std::string>& args);
pv::Status tmux_run(const model::TmuxPane& pane, const std::vector<std::string>& args);
// For everything that types: a time-out is uncertain; an exit code other
// than 0 gives "tmux send-keys failed for <pane id>: <stderr>".
TypingStatus tmux_status(const model::TmuxPane& pane, const std::vector<std::string>& args);

// The literal text (line ends made spaces), a pause, then Enter.
TypingStatus tmux_send_text(const model::TmuxPane& pane, std::string_view text);
// One key: "Escape", "Tab" or a character.
TypingStatus tmux_send_key(const model::TmuxPane& pane, std::string_view key);

// The pane still shows the agent's terminal, else "@<handle>'s tmux pane changed".
pv::Status tmux_pane_tty(const model::Agent& agent, const model::TmuxPane& pane);

}  // namespace launch
