// Removing what Pyrvane spread outside its program folder before the
// program itself goes: the engine's hooks in the agents' settings, the menu
// entry and the start-at-sign-in entry, the AI key in the keyring and the
// roaming settings folder. Also the one way the desktop runs the engine's
// `hooks` subcommand.
//
// Threads: any; both block (the caller is a worker).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/folders.h"
#include "common/result.h"

namespace os {

// How long `pyrvane-engine hooks <command>` may run before it is ended.
inline constexpr std::chrono::seconds kHooksLimit{60};

// Runs `<engine> hooks <command>`: its standard output trimmed; a non-zero
// exit gives its standard error unchanged (invalid UTF-8 replaced).
pv::Result<std::string> run_engine_hooks(std::string_view command);
pv::Result<std::string> run_engine_hooks(const std::filesystem::path& engine, std::string_view command,
                                         std::chrono::nanoseconds limit = kHooksLimit);

// The agents' files the engine's hooks live in: $CLAUDE_CONFIG_DIR/settings.json
// (else <home>/.claude/settings.json) and $CODEX_HOME/config.toml (else
// <home>/.codex/config.toml); relative without a home.
struct HookFiles {
    std::filesystem::path claude_settings;
    std::filesystem::path codex_config;
};
HookFiles hook_files(const pv::EnvLookup& env);

// The steps of a removal, so that each can be made to fail.
struct UninstallSteps {
    std::function<pv::Result<std::string>()> remove_hooks;  // `hooks remove-all`
    std::function<std::vector<std::string>()> remove_launcher;
    std::function<pv::Status()> delete_ai_key;
    HookFiles files;
    std::filesystem::path roaming;  // the roaming product folder, deleted
    std::filesystem::path local;    // the local product folder, named for the user
};

// Runs every step, in order, whatever the earlier ones gave; the texts of
// the failures, empty when all went well.
std::vector<std::string> uninstall(const UninstallSteps& steps);
// This user's removal.
std::vector<std::string> uninstall();

}  // namespace os
