/*
 * Removes what the program put outside its own folder by running four steps in a fixed order and
 * gathering one readable text per failed step, without stopping at a failure. The step-driven
 * uninstall takes its work as callables, so each step can be swapped for one that fails. The
 * argument-free uninstall builds the real steps and passes them on: the engine's hooks subcommand,
 * the launcher removal, the keyring delete and the roaming folder. The hook file paths come from
 * the environment and serve only to name those files in the failure text.
 */
#include "os/uninstall.h"

#include <cstdlib>
#include <system_error>

#include "common/utf8.h"
#include "os/autostart.h"
#include "os/engine/engine.h"
#include "os/folders.h"
#include "platform/desktop/credential_store.h"
#include "platform/helper_runner.h"

namespace os {

namespace {

// A variable's value when it is set and not empty.
std::optional<std::filesystem::path> set_value(const pv::EnvLookup& env, const char* name) {
    // A null or empty value both count as unset, so a variable set to nothing falls back like an
    // absent one.
    const char* value = env(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

pv::Result<std::string> run_engine_hooks(std::string_view command) {
    // If the engine cannot be located, that error is returned and no process is started.
    auto engine = PV_TRY(engine_path());
    return run_engine_hooks(engine, command);
}

pv::Result<std::string> run_engine_hooks(const std::filesystem::path& engine, std::string_view command,
                                         std::chrono::nanoseconds limit) {
    platform::HelperCommand run;
    run.program = engine.string();
    run.args = {"hooks", std::string(command)};
    auto output = PV_TRY(platform::run_helper(run, limit));
    // A helper that ran but exited non-zero gives its standard error as the error text; only exit
    // status 0 yields output.
    if (output.status != 0) return pv::Error(pv::utf8_lossy(std::move(output.stderr)));
    return std::string(pv::trim_white_space(pv::utf8_lossy(std::move(output.stdout))));
}

HookFiles hook_files(const pv::EnvLookup& env) {
    std::filesystem::path home;
    // USERPROFILE wins only when absolute, else HOME: with USERPROFILE unset and HOME=/home/u the
    // Claude file is /home/u/.claude/settings.json; with neither, home stays empty and the paths
    // are relative.
    if (auto profile = set_value(env, "USERPROFILE"); profile && profile->is_absolute()) {
        home = *profile;
    } else if (auto h = set_value(env, "HOME")) {
        home = *h;
    }
    HookFiles files;
    auto claude = set_value(env, "CLAUDE_CONFIG_DIR");
    files.claude_settings = (claude ? *claude : home / ".claude") / "settings.json";
    auto codex = set_value(env, "CODEX_HOME");
    files.codex_config = (codex ? *codex : home / ".codex") / "config.toml";
    return files;
}

std::vector<std::string> uninstall(const UninstallSteps& steps) {
    std::vector<std::string> failures;
    // The hooks go first, and their failure text also tells the user to delete the local folder,
    // which no step here removes.
    auto hooks = steps.remove_hooks();
    if (!hooks.ok()) {
        failures.push_back("Removing the hooks: " + hooks.error().full_text() +
                           ". Remove the Pyrvane entries from " + steps.files.claude_settings.string() +
                           " (\"hooks\") and " + steps.files.codex_config.string() +
                           " (\"notify\") by hand; backups ending in .pyrvane-backup-\u2026 are next to each "
                           "file. Then delete " +
                           steps.local.string() + ".");
    }
    // The launcher step reports its own failure texts, which are appended unchanged.
    for (auto& text : steps.remove_launcher()) failures.push_back(std::move(text));
    auto key = steps.delete_ai_key();
    if (!key.ok()) {
        failures.push_back("Removing your AI key from the system keyring: " + key.error().full_text() +
                           ". Delete the \"Vesmark Pyrvane AI key\" entry by hand.");
    }
    // The error_code overloads keep filesystem errors from throwing, so they become failure texts;
    // a roaming folder that is already gone is no failure.
    std::error_code ec;
    if (std::filesystem::exists(steps.roaming, ec)) {
        std::filesystem::remove_all(steps.roaming, ec);
        if (ec) {
            failures.push_back("Removing Pyrvane's settings: " + ec.message() + ". Delete " +
                               steps.roaming.string() + " by hand.");
        }
    }
    return failures;
}

std::vector<std::string> uninstall() {
    UninstallSteps steps;
    // Uses the engine path lookup and the default time limit.
    steps.remove_hooks = [] { return run_engine_hooks("remove-all"); };
    steps.remove_launcher = [] { return remove_launcher(); };
    steps.delete_ai_key = [] { return platform::credential_delete(platform::CredentialSlot::OwnKey); };
    steps.files = hook_files([](const char* name) { return std::getenv(name); });
    steps.roaming = roaming_dir();
    steps.local = local_data_dir();
    return uninstall(steps);
}

}  // namespace os
