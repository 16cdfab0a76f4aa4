// A fake Claude Code agent for the live desktop tests, and the way a user
// reaches its chat from the pill.
#pragma once

#include <filesystem>
#include <optional>

#include "support/live_desktop.h"
#include "support/private_tmux.h"

namespace desktop_test {

// Starts "sleep 600" under the name claude, in <dir>/proj, inside `tmux`,
// and makes <dir>/path a folder that holds tmux alone (a PATH for the
// desktop). The agent's process id; 0 when it did not start.
int start_fake_claude(PrivateTmux& tmux, const std::filesystem::path& dir);

// From the pill: "Your agents", the Agents tab, then the rows until the one
// whose chat is this agent's (other programs of this user may run agents
// too; the back arrow returns from another's chat). `panel` is the panel's
// place; a failed step is the test's fatal failure.
void open_agent_chat(const LiveDesktop& live, int agent_pid, std::optional<LiveRect>& panel);

}  // namespace desktop_test
