// The report's sections about the agents: the agent kinds Pyrvane can start,
// Pyrvane's own tmux sessions and the agents' latest hook events. Each section
// begins with an empty line and its title; every line ends with a line break.
// Nothing here fails: a problem becomes a line of its section.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "launch/installed.h"
#include "run/run_helper.h"

namespace report {

inline constexpr std::string_view kTmuxSocket = "pyrvane";  // Pyrvane's own tmux server
inline constexpr auto kTmuxLimit = std::chrono::seconds(5);
inline constexpr std::size_t kHookEventLines = 30;

// "Installed: ...", "Signed in: ...", "Never set up: ...", then "tmux: " and
// `tmux` (the program's path) or "not found".
std::string kinds_section(const launch::InstalledReport& installed, const std::optional<std::string>& tmux);

// The tmux program's path when this computer has tmux, else none.
std::optional<std::string> found_tmux();

// The list-panes command for Pyrvane's tmux server: `tmux` with its arguments.
run::Command list_panes_command(run::Command tmux);

// The sessions section from what the list-panes command gave: one line per
// pane of five tab-separated fields, "none" for empty output, "none (<stderr>)"
// when tmux failed, "couldn't ask tmux: <error>" when it could not be run.
std::string sessions_section(const pv::Result<run::HelperOutput>& listed, std::uint64_t now);

// At most 30 lines of the hook-event files in `events_dir`, newest first
// (equal times in listing order), or "none".
std::string hook_events_section(const std::filesystem::path& events_dir, std::uint64_t now);

// The three sections for this computer, the current time read after the first.
std::string agents_text();

}  // namespace report
