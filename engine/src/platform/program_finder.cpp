#include "platform/program_finder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/npm_prefix.h"
#include "platform/support.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The per-user folders after PATH, relative to the home folder; npm's global
// prefix "bin" goes after the second.
constexpr const char* kHomeFoldersBeforeNpm[] = {".local/bin", ".npm-global/bin"};
constexpr const char* kHomeFoldersAfterNpm[] = {".bun/bin", ".cargo/bin"};

// The text two entries are compared by: without trailing slashes ("/" stays).
std::string_view entry_key(std::string_view entry) {
    while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
    return entry;
}

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::faccessat(AT_FDCWD, p.c_str(), X_OK, AT_EACCESS) == 0;
}

bool bare_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

SearchPath build_search_path(const pv::EnvLookup& env) {
    std::vector<std::string> entries;
    if (const char* path = env("PATH")) {
        std::string_view rest(path);
        for (;;) {
            std::size_t colon = rest.find(':');
            entries.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const fs::path home = home_dir(env);
    auto add_if_folder = [&](const fs::path& p) {
        if (is_folder(p)) entries.push_back(p.string());
    };
    for (const char* rel : kHomeFoldersBeforeNpm) add_if_folder(home / rel);
    if (std::optional<fs::path> prefix = npm_global_prefix(env, home)) add_if_folder(*prefix / "bin");
    for (const char* rel : kHomeFoldersAfterNpm) add_if_folder(home / rel);

    SearchPath out;
    std::vector<std::string_view> keys;
    for (std::string& entry : entries) {
        // An empty or relative entry would search the working folder of the
        // moment: never a place to start programs from.
        if (entry.empty() || entry[0] != '/') continue;
        std::string_view key = entry_key(entry);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        out.folders.push_back(entry);
    }
    for (const std::string& folder : out.folders) {
        if (folder.find(':') != std::string::npos) continue;  // PATH cannot carry it
        if (!out.joined.empty()) out.joined += ':';
        out.joined += folder;
    }
    return out;
}

ProgramFinder::ProgramFinder(FinderSources sources) : sources_(std::move(sources)) {}

std::shared_ptr<const SearchPath> ProgramFinder::build() const {
    return std::make_shared<const SearchPath>(build_search_path(sources_.env));
}

std::shared_ptr<const SearchPath> ProgramFinder::search_path() {
    TimePoint began;
    {
        std::lock_guard lock(mu_);
        const TimePoint now = sources_.now();
        if (last_refresh_ && now - *last_refresh_ < kPathRefreshInterval) {
            if (path_) return path_;
            // The first rebuild is still running on another thread: search
            // what the process's own PATH gives meanwhile.
            return build();
        }
        last_refresh_ = now;
        began = now;
        ++refreshes_;
    }
    std::shared_ptr<const SearchPath> fresh = build();  // without the lock: it reads files
    std::lock_guard lock(mu_);
    // A slower rebuild that began earlier never replaces a newer one.
    if (!path_began_ || *path_began_ <= began) {
        path_ = fresh;
        path_began_ = began;
    }
    return path_;
}

std::optional<fs::path> ProgramFinder::find(std::string_view name) {
    if (!bare_name(name)) return std::nullopt;
    std::shared_ptr<const SearchPath> path = search_path();
    for (const std::string& folder : path->folders) {
        std::string candidate = folder;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return fs::path(std::move(candidate));
    }
    return std::nullopt;
}

std::optional<std::string> ProgramFinder::path_value() {
    std::shared_ptr<const SearchPath> path = search_path();
    if (path->joined.empty()) return std::nullopt;
    return path->joined;
}

ProgramFinder& program_finder() {
    static ProgramFinder finder(FinderSources{
        [](const char* name) -> const char* { return std::getenv(name); },
        [] { return std::chrono::steady_clock::now(); },
    });
    return finder;
}

std::optional<fs::path> find_program(std::string_view name) { return program_finder().find(name); }

std::optional<std::string> program_path() { return program_finder().path_value(); }

}  // namespace platform
