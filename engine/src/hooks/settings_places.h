// Where the agents keep the settings that the engine's hooks go into, and
// where the engine keeps what belongs to them.
//
// Each agent reads its settings from its own folder variable when it is set:
// Claude Code from $CLAUDE_CONFIG_DIR/settings.json, Codex from
// $CODEX_HOME/config.toml. The hooks go where the agent really looks, so a
// status of "installed" always means the agent runs the hook. A variable
// that is empty or relative counts as unset (an agent would resolve a
// relative one against a working folder we cannot know).
#pragma once

#include <filesystem>
#include <string>

#include "common/folders.h"

namespace hooks {

// Claude Code's settings: $CLAUDE_CONFIG_DIR/settings.json, else
// <home>/.claude/settings.json.
std::filesystem::path claude_settings_path();
std::filesystem::path claude_settings_path(const pv::EnvLookup& env);

// Codex's configuration: $CODEX_HOME/config.toml, else <home>/.codex/config.toml.
std::filesystem::path codex_config_path();
std::filesystem::path codex_config_path(const pv::EnvLookup& env);

// The argument vector Codex's notify held before ours:
// <support>/codex-notify-previous.json.
std::filesystem::path codex_previous_notify_path();

// The lock that serialises edits of the agents' settings: <support>/hooks.lock.
std::filesystem::path hooks_lock_path();

// How error sentences name the two files: "~/.claude/settings.json" and
// "~/.codex/config.toml" in their usual places, else the full path.
std::string claude_settings_name();
std::string codex_config_name();

}  // namespace hooks
