// Which processes are interactive sessions of a coding agent, and of which
// kind: agents that run as their own program, agents run as scripts by a
// script host (node, bun, deno, python, uv), and not the runs of an agent
// program that are no session (daemons, MCP servers, sign-ins, print runs).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "procs/process_tree.h"

namespace procs {

// The agent kind whose interactive session `entry` is, or none. Reads only the
// entry's name, command line and executable path.
std::optional<model::AgentKind> classify_command_line(const ProcEntry& entry);

// Whether a text can be an agent's session id: 16 bytes or more, each a
// '-', an ASCII digit or a hex letter of either case. Only such ids are
// looked up as file names.
bool valid_session_id(std::string_view s);

// The session id on a Claude Code command line: the argument after the first
// "-r", "--resume" or "--session-id" after the program, when it is at least 16
// bytes of hex digits and '-'. None otherwise (and for "--resume=id").
std::optional<std::string> claude_session_id(const std::vector<std::string>& cmd);

}  // namespace procs
