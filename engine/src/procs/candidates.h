// Which processes of one table are agent sessions: those on a terminal whose
// command line names an agent, and those that the Claude desktop app hosts
// (its live file says so); of a wrapper and the agent it starts, only the
// outermost process of a kind. And the working folder as the agent shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/claude_live.h"
#include "model/enums.h"
#include "procs/claude_live_files.h"
#include "procs/process_tree.h"

namespace procs {

// pid -> the kind of a process that may be an agent.
using Candidates = std::unordered_map<std::uint32_t, model::AgentKind>;

// Whether the Claude desktop app runs the session of a live file: its entry
// point is one that claude_app_for_entrypoint names an app for.
bool desktop_hosted(const model::ClaudeLive& live);

// The processes of `table` that have a terminal or a desktop-hosted live
// file, by the kind their command line gives; a desktop-hosted one whose
// command line gives none counts as claude.
Candidates agent_candidates(const ProcTable& table, const ClaudeLiveMap& live);

// Drops every candidate that has an ancestor in the table that is a
// candidate of the same kind.
void drop_nested(Candidates& candidates, const ProcTable& table);

// The candidates that have a table entry, by kind in the kinds' order, then
// by pid ascending.
std::vector<std::pair<const ProcEntry*, model::AgentKind>> ordered_agents(const Candidates& candidates,
                                                                          const ProcTable& table);

// A working folder as text (bad UTF-8 as U+FFFD) without separators ('/' or
// '\') at its end, unless dropping them would leave a root: "/", "C:\" and
// "//" stay as they are, "/work/app/" becomes "/work/app".
std::string folder_text(const std::filesystem::path& folder);

}  // namespace procs
