/*
 * Installs, removes and reports Pyrvane's hooks in Claude Code's JSON settings and Codex's TOML
 * config. install and uninstall take the exclusive settings lock first, read both files, edit them
 * in memory, and hand the new texts to backup_file together. install also places the engine copy
 * before the edits that name its path. It saves a foreign Codex notify array so that uninstall can
 * restore it. print_status only reads the files and prints one JSON line.
 */
#include "hooks/hook_settings.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "hooks/backups.h"
#include "hooks/claude_settings.h"
#include "hooks/codex_config.h"
#include "hooks/engine_copy.h"
#include "hooks/settings_places.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;
using pv::json::Sorted;

namespace {

// A read failure that means there is no file to lose: nothing there, or a
// folder where the file would be.
bool nothing_there(const pv::Error& error) {
    // ENOTDIR covers a file standing where a folder on the path should be; EISDIR covers a folder
    // in place of the file.
    return error.sys_errno == ENOENT || error.sys_errno == ENOTDIR || error.sys_errno == EISDIR;
}

std::string joined(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0) out += sep;
        out += words[k];
    }
    return out;
}

pv::Result<Sorted> parse_settings(std::string_view bytes) {
    auto parsed = pv::json::parse(bytes);
    // A parse error gets the settings file's name as context; a parsed value is converted to the
    // Sorted form used for edits and output.
    if (!parsed.ok()) return std::move(parsed).error().context(claude_settings_name() + " is not valid JSON");
    return pv::json::to_sorted(*parsed);
}

pv::Result<CodexConfig> parse_config(std::string text) {
    auto parsed = CodexConfig::parse(std::move(text));
    if (!parsed.ok()) return std::move(parsed).error().context(codex_config_name() + " is not valid TOML");
    return parsed;
}

// The settings install starts from: the file's, or an empty object when
// there is no file. A file that exists but cannot be read is an error, so
// that the user's settings are never replaced by ours alone.
pv::Result<Sorted> settings_for_install(const fs::path& path) {
    auto bytes = pv::read_whole_file(path, kMaxSettingsFileBytes);
    if (!bytes.ok()) {
        if (nothing_there(bytes.error())) return Sorted::object();
        return std::move(bytes).error();
    }
    Sorted settings = PV_TRY(parse_settings(*bytes));
    if (!settings.is_object()) return pv::Error(claude_settings_name() + " is not a JSON object");
    return settings;
}

// The configuration install starts from, on the same terms.
pv::Result<CodexConfig> config_for_install(const fs::path& path) {
    auto text = pv::read_whole_file(path, kMaxSettingsFileBytes);
    if (!text.ok()) {
        // A missing config parses as an empty document, so set_notify then adds a new notify key.
        if (nothing_there(text.error())) return parse_config("");
        return std::move(text).error();
    }
    return parse_config(std::move(*text));
}

// The notify program saved by install: a JSON array of texts (maybe empty);
// none when the file is missing or holds anything else.
std::optional<std::vector<std::string>> saved_notify() {
    // Unlike previous_notify, this accepts an empty array, and uninstall then sets notify to an
    // empty array.
    auto bytes = pv::read_whole_file(codex_previous_notify_path(), kMaxSettingsFileBytes);
    if (!bytes.ok()) return std::nullopt;
    auto parsed = pv::json::parse(*bytes);
    if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
    std::vector<std::string> words;
    for (const pv::json::Value& item : parsed->items()) {
        if (!item.is_string()) return std::nullopt;
        words.push_back(item.as_string());
    }
    return words;
}

// An edit of notify that could not be made, named with the file.
pv::Status edited(pv::Status status) {
    if (status.ok()) return status;
    return std::move(status).error().context("couldn't edit notify in " + codex_config_name());
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

pv::Result<platform::ExclusiveFileLock> lock_settings() {
    PV_TRY(pv::ensure_private_dir(platform::support_dir()));
    platform::ExclusiveFileLock::Step failed = platform::ExclusiveFileLock::Step::open;
    // failed tells which step of acquire went wrong; only a failure at the lock step gets its own
    // message, and anything else is passed on as it is.
    auto lock = platform::ExclusiveFileLock::acquire(hooks_lock_path(), failed);
    if (!lock.ok() && failed == platform::ExclusiveFileLock::Step::lock)
        return pv::Error("couldn't lock Pyrvane's hook settings");
    return lock;
}

void print_status(const ReportLines& lines) {
    bool claude = false, outdated = false, codex = false;
    if (auto bytes = pv::read_whole_file(claude_settings_path(), kMaxSettingsFileBytes); bytes.ok()) {
        if (auto settings = parse_settings(*bytes); settings.ok()) {
            std::size_t counted = 0;
            for (std::string_view event : kHookEvents)
                if (is_engine_hook_entry(*settings, event)) ++counted;
            // All events found gives claude true; some but not all gives outdated true; none gives
            // both false.
            claude = counted == kHookEvents.size();
            outdated = counted > 0 && counted < kHookEvents.size();
        }
    }
    // Any read or parse failure leaves that flag false.
    if (auto text = pv::read_whole_file(codex_config_path(), kMaxSettingsFileBytes); text.ok()) {
        if (auto config = CodexConfig::parse(std::move(*text)); config.ok())
            codex = is_engine_notify(config->notify());
    }
    lines.out("{\"claude\":" + bool_text(claude) + ",\"claudeOutdated\":" + bool_text(outdated) +
              ",\"codex\":" + bool_text(codex) + "}");
}

pv::Status install(const ReportLines& lines) {
    // The lock lasts the whole install, through the engine copy and the backups, and is released
    // when lock goes out of scope.
    auto lock = PV_TRY(lock_settings());
    const fs::path settings_path = claude_settings_path();
    const fs::path config_path = codex_config_path();
    // Both files are read and checked before anything is written, so a broken or unreadable file
    // stops install with nothing changed.
    Sorted settings = PV_TRY(settings_for_install(settings_path));
    CodexConfig config = PV_TRY(config_for_install(config_path));

    // The copy is installed before the edits because the hook command and the notify argv carry
    // its path.
    const fs::path engine = PV_TRY(install_engine_copy());
    remove_engine_entries(settings);
    PV_TRY(add_engine_groups(settings, claude_hook_command(engine)));

    const NotifyValue& notify = config.notify();
    // Only a foreign array is saved, since saving the engine's own notify would have it forwarded
    // to itself; a notify that is no array is replaced without being saved.
    if (notify.kind == NotifyValue::Kind::array && !is_engine_notify(notify)) {
        // This file is written before the config edit and the backups; if a later step fails, it
        // stays.
        PV_TRY(pv::write_file_atomic(codex_previous_notify_path(), pv::json::compact(Sorted(notify.strings)),
                                     pv::FileMode::private_file));
        lines.out("Codex: your existing notify program will still run: " + joined(notify.strings, " "));
    }
    PV_TRY(edited(config.set_notify(codex_notify_argv(engine.string()))));

    // Both new texts go to backup_file together; neither file is written anywhere else in install.
    PV_TRY(backup_file({{settings_path, settings_text(settings)}, {config_path, config.text()}}, lines));

    std::vector<std::string> events(kHookEvents.begin(), kHookEvents.end());
    lines.out("Claude Code: added Pyrvane to " + joined(events, ", ") + " hooks in " +
              settings_path.string());
    lines.out("Codex: set notify in " + config_path.string());
    lines.out("Restart running agents for the hooks to take effect.");
    return pv::ok();
}

pv::Status uninstall(const ReportLines& lines) {
    auto lock = PV_TRY(lock_settings());
    std::vector<FileEdit> edits;

    const fs::path settings_path = claude_settings_path();
    // A settings file that cannot be read is skipped, but one that reads and fails to parse stops
    // uninstall before anything is written.
    if (auto bytes = pv::read_whole_file(settings_path, kMaxSettingsFileBytes); bytes.ok()) {
        Sorted settings = PV_TRY(parse_settings(*bytes));
        const std::size_t removed = remove_engine_entries(settings);
        // Only a changed file is passed on, though the count is reported either way.
        if (removed > 0) edits.push_back({settings_path, settings_text(settings)});
        lines.out("Claude Code: removing " + std::to_string(removed) + " Pyrvane hook(s)");
    }

    const fs::path config_path = codex_config_path();
    bool config_changed = false;
    if (auto text = pv::read_whole_file(config_path, kMaxSettingsFileBytes); text.ok()) {
        CodexConfig config = PV_TRY(parse_config(std::move(*text)));
        if (!is_engine_notify(config.notify())) {
            lines.out("Codex: Pyrvane is not installed");
        } else {
            // A saved program is restored as notify; without one the key is removed.
            if (auto previous = saved_notify()) {
                PV_TRY(edited(config.set_notify(*previous)));
                lines.out("Codex: restored your previous notify program");
            } else {
                PV_TRY(edited(config.remove_notify()));
                lines.out("Codex: removed notify");
            }
            edits.push_back({config_path, config.text()});
            config_changed = true;
        }
    }

    PV_TRY(backup_file(edits, lines));
    // The saved program is deleted only after the edits went through, and only when the config
    // changed, so after a failed uninstall it can still be restored.
    if (config_changed) {
        std::error_code ec;
        // A failure to remove it is ignored.
        fs::remove(codex_previous_notify_path(), ec);
    }
    return pv::ok();
}

}  // namespace hooks
