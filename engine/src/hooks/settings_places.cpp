/*
 * Resolves where each agent's settings live, with the folder variables read from the process
 * environment or from a given lookup, and where the engine's hook files sit in the support folder.
 */
#include "hooks/settings_places.h"

#include <cstdlib>
#include <optional>

#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

namespace {

const char* process_env(const char* name) { return std::getenv(name); }

std::optional<fs::path> absolute_var(const pv::EnvLookup& env, const char* name) {
    const char* v = env(name);
    // A null, empty or relative value counts as unset: CODEX_HOME=/x gives /x/config.toml, while
    // CODEX_HOME=x falls back to the home folder.
    if (v == nullptr || *v != '/') return std::nullopt;
    return fs::path(v);
}

}  // namespace

fs::path claude_settings_path() { return claude_settings_path(process_env); }

fs::path claude_settings_path(const pv::EnvLookup& env) {
    if (auto dir = absolute_var(env, "CLAUDE_CONFIG_DIR")) return *dir / "settings.json";
    return platform::home_dir(env) / ".claude" / "settings.json";
}

fs::path codex_config_path() { return codex_config_path(process_env); }

fs::path codex_config_path(const pv::EnvLookup& env) {
    if (auto dir = absolute_var(env, "CODEX_HOME")) return *dir / "config.toml";
    return platform::home_dir(env) / ".codex" / "config.toml";
}

fs::path codex_previous_notify_path() { return platform::support_dir() / "codex-notify-previous.json"; }

fs::path hooks_lock_path() { return platform::support_dir() / "hooks.lock"; }

std::string claude_settings_name() {
    // With the variable set, the full path is named, since the tilde form would point to a
    // different file.
    if (absolute_var(process_env, "CLAUDE_CONFIG_DIR")) return claude_settings_path().string();
    return "~/.claude/settings.json";
}

std::string codex_config_name() {
    if (absolute_var(process_env, "CODEX_HOME")) return codex_config_path().string();
    return "~/.codex/config.toml";
}

}  // namespace hooks
