// Claude Code's live-status files: one JSON file per running Claude Code
// process in the home folder's ".claude/sessions", naming the process, its
// session, how the session was started and whether the agent is busy. And the
// entry points that mark a session of the Claude desktop app.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "model/claude_live.h"

namespace procs {

// pid -> the live file read for that process.
using ClaudeLiveMap = std::unordered_map<std::uint32_t, model::ClaudeLive>;

// The live files of the home folder's ".claude/sessions" (CLAUDE_CONFIG_DIR is
// not consulted). Only entries with the exact extension "json" that read as a
// ClaudeLive count; of two files with one pid the one listed later wins.
// Empty when the folder cannot be listed.
ClaudeLiveMap claude_live_sessions();
ClaudeLiveMap claude_live_sessions(const std::filesystem::path& sessions_dir);

// The desktop app that hosts a session started from `entrypoint`, compared
// byte for byte: "Cowork" for "local-agent", "local_agent" and
// "remote_cowork"; "Claude Desktop" for "claude-desktop", "remote_desktop" and
// "claude-desktop-3p"; nothing for every other entry point.
std::optional<std::string_view> claude_app_for_entrypoint(std::string_view entrypoint);

}  // namespace procs
