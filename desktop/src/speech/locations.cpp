/*
 * Finds the speech program and the model file with stat-based checks over a Places value. Each
 * public lookup has an overload taking Places, for tests, and one that builds Places from this
 * process through current_places. find_whisper goes through search, which tries the own folders
 * and then the PATH entries in order. model_path tries the setting and then the speech folder's
 * default file. check_installed and with_resolved_paths both run these two lookups.
 */
#include "speech/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "os/folders.h"

namespace fs = std::filesystem;

namespace speech {
namespace {

// stat follows links, so a link to an executable regular file passes. access with X_OK checks
// execute permission for the real user.
bool is_program(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Any entry that is not a folder passes, devices and sockets included. A dangling link fails
// because stat fails.
bool is_existing_file(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

// The result is a view into `s` and lives only as long as it does. Example: "  a b\n" gives "a b",
// and an all-blank string gives an empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The first match wins. Example: with PATH "/usr/bin::/opt/bin", /usr/bin is tried, the empty
// entry is skipped, and then /opt/bin is tried.
std::optional<fs::path> search(const std::string& name, const Places& places) {
    for (const auto& dir : places.own_folders) {
        if (is_program(dir / name)) return dir / name;
    }
    if (!places.path_var) return std::nullopt;
    std::string_view rest = *places.path_var;
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty entry would mean the working folder; a bare name is never
        // looked up there.
        if (!dir.empty() && is_program(fs::path(dir) / name)) return fs::path(dir) / name;
        // The last entry has no colon, so substr(0, npos) took the whole rest and the loop ends
        // after checking it. A trailing colon leaves a final empty entry, which is skipped.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace

fs::path speech_folder() { return os::local_data_dir() / "speech"; }

std::vector<fs::path> own_speech_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    // If this fails, for example without /proc, `ec` is set and the program's folder is left out
    // of the list.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) out.push_back(exe.parent_path());
    out.push_back(speech_folder());
    return out;
}

Places current_places() {
    Places p;
    p.own_folders = own_speech_folders();
    p.speech_folder = speech_folder();
    // A PATH that is set but empty becomes an empty string, so search checks one empty entry and
    // finds nothing.
    if (const char* path = std::getenv("PATH")) p.path_var = path;
    return p;
}

std::optional<fs::path> model_path(std::string_view setting, const Places& places) {
    // The setting is not trimmed. A relative setting resolves against the working folder.
    if (!setting.empty() && is_existing_file(fs::path(setting))) return fs::path(setting);
    fs::path bundled = places.speech_folder / kModelFile;
    if (is_existing_file(bundled)) return bundled;
    return std::nullopt;
}

std::optional<fs::path> model_path(std::string_view setting) { return model_path(setting, current_places()); }

std::optional<fs::path> find_whisper(std::string_view setting, const Places& places) {
    std::string name(trim(setting));
    if (name.empty()) return search(std::string(kDefaultProgram), places);
    fs::path p(name);
    // "whisper" is bare and is searched for. "./whisper" contains a slash, so it is checked as a
    // path relative to the working folder.
    bool bare = !p.is_absolute() && name.find('/') == std::string::npos;
    if (bare) return search(name, places);
    if (is_program(p)) return p;
    // A path that names no program falls back to the default name rather than failing.
    return search(std::string(kDefaultProgram), places);
}

std::optional<fs::path> find_whisper(std::string_view setting) {
    return find_whisper(setting, current_places());
}

SpeechCheck check_installed(const model::Settings& settings, const Places& places) {
    SpeechCheck c;
    c.program = find_whisper(settings.whisper, places);
    c.model_found = model_path(settings.whisper_model, places).has_value();
    c.ready = c.program.has_value() && c.model_found;
    return c;
}

SpeechCheck check_installed(const model::Settings& settings) {
    return check_installed(settings, current_places());
}

model::Settings with_resolved_paths(model::Settings settings, const Places& places) {
    // An empty "whisper" setting becomes the path of the default program when that program is
    // found.
    if (auto program = find_whisper(settings.whisper, places)) settings.whisper = program->string();
    if (auto model = model_path(settings.whisper_model, places)) settings.whisper_model = model->string();
    return settings;
}

model::Settings with_resolved_paths(model::Settings settings) {
    return with_resolved_paths(std::move(settings), current_places());
}

}  // namespace speech
