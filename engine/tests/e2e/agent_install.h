// The real agent programs for the end-to-end tests, installed once from the
// npm registry at pinned versions into a cache folder outside the repository
// (PYRVANE_AGENT_CACHE, else ~/.cache/pyrvane-agents/<name>-<version>). A
// lock file in the cache serialises installs across test processes; an
// install is made in a side folder and renamed into place when complete.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

inline constexpr const char* kClaudeCodeVersion = "2.1.346";
inline constexpr const char* kCodexVersion = "0.171.0";

struct AgentProgram {
    std::filesystem::path program;  // the program to run; empty when it cannot be had
    std::string skip_reason;        // why not, for the test's skip message
};

// Claude Code's program (node_modules/.bin/claude).
AgentProgram claude_code();
// Codex's program (node_modules/.bin/codex, which runs its native binary).
AgentProgram codex();

// The tmux program, or empty with the reason in `why`.
std::string tmux_program(std::string& why);

}  // namespace e2e
