/*
 * Builds the launcher entry paths from the XDG variables or the home folder, writes and removes
 * the autostart entry, and reads it back to tell whether starting at sign-in is on. Each public
 * function has one form that reads the process environment and one that takes an EnvLookup, so
 * callers can supply a fixed environment. Paths are worked out again on every call and nothing is
 * cached. Enabling renders the entry text before writing it, so a relative program path returns an
 * error before any file is touched.
 */
#include "os/autostart.h"

#include <cstdlib>
#include <system_error>

#include "common/whole_file.h"
#include "os/write_atomic.h"
#include "platform/desktop_entry.h"

namespace os {

namespace fs = std::filesystem;

namespace {

// The size limit of the autostart entry.
constexpr std::uint64_t kMaxAutostartEntryBytes = 1024 * 1024;

constexpr const char* kAddFailed = "couldn't add Pyrvane to the programs that start at sign-in";

// Wraps getenv so the no-argument overloads share the code path of the EnvLookup ones.
pv::EnvLookup process_env() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

// $HOME when absolute, else the passwd entry's home (never the Windows-style
// profile variable: the desktop reads these folders from $HOME).
fs::path home(const pv::EnvLookup& env) {
    const char* h = env("HOME");
    if (h && h[0] == '/') return h;
    // The lookup given here answers null for every name, so no environment variable can steer this
    // fallback.
    return pv::user_folders([](const char*) -> const char* { return nullptr; }).profile;
}

// A relative value counts as unset. For example, XDG_CONFIG_HOME=cfg with HOME=/home/a gives
// /home/a/.config, not cfg.
fs::path xdg_folder(const pv::EnvLookup& env, const char* variable, const char* fallback) {
    const char* v = env(variable);
    if (v && v[0] == '/') return v;
    return home(env) / fallback;
}

// Strips spaces, tabs and CRs at both ends. An all-blank line gives an empty string, which the
// parser skips like a blank line.
std::string trimmed(std::string_view s) {
    const char* blank = " \t\r";
    std::size_t a = s.find_first_not_of(blank);
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(blank);
    return std::string(s.substr(a, b - a + 1));
}

// Removes `path`; "" when it is gone or was never there, else the reason.
std::string remove_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    // A missing file counts as removed, so removing twice reports nothing.
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return ec.message();
}

}  // namespace

fs::path autostart_entry_path() { return autostart_entry_path(process_env()); }

fs::path autostart_entry_path(const pv::EnvLookup& env) {
    // With XDG_CONFIG_HOME unset and HOME=/home/a, this is /home/a/.config/autostart/ followed by
    // kLauncherFileName.
    return xdg_folder(env, "XDG_CONFIG_HOME", ".config") / "autostart" / kLauncherFileName;
}

fs::path menu_entry_path() { return menu_entry_path(process_env()); }

fs::path menu_entry_path(const pv::EnvLookup& env) {
    return xdg_folder(env, "XDG_DATA_HOME", ".local/share") / "applications" / kLauncherFileName;
}

pv::Result<std::string> autostart_entry_text(const fs::path& program) {
    if (!program.is_absolute()) return pv::Error("the program's path isn't absolute");
    platform::DesktopEntry entry{std::string(kLauncherName), {program.string()}, false};
    return platform::desktop_entry_text(entry);
}

// The first disabling key found in the [Desktop Entry] group decides. Text with no such key, even
// empty text, counts as enabled, and keys in other groups or lines without '=' are ignored.
bool autostart_entry_enabled(std::string_view text) {
    bool in_main = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string line = trimmed(text.substr(0, end));
        // Steps past the newline. A last line without one empties the view and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other group header ends the main group, so Hidden=true under [Desktop Action x]
            // does not disable.
            in_main = line == "[Desktop Entry]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!in_main || eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(line).substr(0, eq));
        std::string value = trimmed(std::string_view(line).substr(eq + 1));
        // Values are compared exactly after trimming, so Hidden=True does not disable.
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

bool open_at_login_enabled() { return open_at_login_enabled(process_env()); }

bool open_at_login_enabled(const pv::EnvLookup& env) {
    fs::path path = autostart_entry_path(env);
    std::error_code ec;
    // A missing path, or a folder at the path, both read as off. The error_code overload keeps
    // this from throwing.
    if (!fs::is_regular_file(path, ec)) return false;
    // An entry we cannot read, the session manager cannot read either.
    auto text = pv::read_whole_file(path, kMaxAutostartEntryBytes);
    // A failed read also reports off.
    return text.ok() && autostart_entry_enabled(*text);
}

pv::Status set_open_at_login(bool enable, const fs::path& program) {
    return set_open_at_login(enable, program, process_env());
}

pv::Status set_open_at_login(bool enable, const fs::path& program, const pv::EnvLookup& env) {
    fs::path path = autostart_entry_path(env);
    if (!enable) {
        (void)remove_file(path);
        return pv::ok();
    }
    auto text = autostart_entry_text(program);
    // The error keeps its cause and gains kAddFailed as context.
    if (!text.ok()) return std::move(text).error().context(kAddFailed);
    pv::Status written = write_atomic(path, *text);
    if (!written.ok()) return std::move(written).error().context(kAddFailed);
    return pv::ok();
}

std::vector<std::string> remove_launcher() { return remove_launcher(process_env()); }

std::vector<std::string> remove_launcher(const pv::EnvLookup& env) {
    std::vector<std::string> problems;
    struct Entry {
        fs::path path;
        const char* what;
    };
    // The order is fixed with the autostart entry first, so its problem text comes first.
    const Entry entries[] = {{autostart_entry_path(env), "Removing the login item: "},
                             {menu_entry_path(env), "Removing the application menu entry: "}};
    for (const Entry& e : entries) {
        std::string why = remove_file(e.path);
        // For example, a permission error gives "Removing the login item: Permission denied.
        // Delete <path> by hand."
        if (!why.empty()) problems.push_back(e.what + why + ". Delete " + e.path.string() + " by hand.");
    }
    return problems;
}

}  // namespace os
