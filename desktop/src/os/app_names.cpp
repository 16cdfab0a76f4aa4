/*
 * Finds the name a desktop shows for a running program by scanning the .desktop entries in the
 * application folders. read_entries keeps the Type=Application entries that are not Hidden, and an
 * earlier folder's file hides a later file with the same id. application_name ranks each entry by
 * how it matches the window class or the program, then returns the trimmed Name of the best one.
 * application_folders builds the folder list from the XDG variables. Each call of application_name
 * rereads every folder, because nothing is cached.
 */
#include "os/app_names.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <system_error>

#include "common/whole_file.h"
#include "platform/desktop_entry.h"

namespace os {

namespace fs = std::filesystem;

namespace {

// The size limit of one .desktop entry.
constexpr std::uint64_t kMaxDesktopEntryBytes = 1024 * 1024;

constexpr std::uintmax_t kLargestEntry = 64 * 1024;  // bigger files are not entries
// The scan of a folder stops once 4096 .desktop files are collected, so in a larger folder the
// kept files depend on the order the directory returns them.
constexpr std::size_t kMostEntries = 4096;           // per folder

// Compares ASCII letters without regard to case. An empty first argument never matches, so an
// entry with a missing StartupWMClass key never matches on that key.
bool same_name(std::string_view a, std::string_view b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Strips only space, tab, CR and LF from both ends.
std::string trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

struct Entry {
    std::string id;  // the file name without ".desktop"
    std::map<std::string, std::string> keys;
};

// The entries of the folders, the earlier folder's first; each folder's in
// file-name order.
std::vector<Entry> read_entries(const std::vector<fs::path>& folders) {
    std::vector<Entry> out;
    // An id is recorded before the size and type checks. Even a file that is then skipped still
    // hides files of the same name in later folders.
    std::vector<std::string> seen;
    for (const fs::path& folder : folders) {
        std::vector<fs::path> files;
        std::error_code ec;
        // An iteration error ends this folder's scan without a report and keeps the files
        // collected so far.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && files.size() < kMostEntries;
             it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() == ".desktop") files.push_back(p);
        }
        // Directory order is unspecified, so sorting gives file-name order. That lets ties in
        // application_name go to the same entry on every run.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string id = file.stem().string();
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            std::error_code size_ec;
            // A failed query also skips the file: is_regular_file then returns false, and
            // file_size returns an all-ones value that exceeds the limit.
            if (!fs::is_regular_file(file, size_ec) || fs::file_size(file, size_ec) > kLargestEntry ||
                size_ec)
                continue;
            auto text = pv::read_whole_file(file, kMaxDesktopEntryBytes);
            if (!text.ok()) continue;
            auto keys = platform::desktop_entry_keys(*text);
            auto type = keys.find("Type");
            auto hidden = keys.find("Hidden");
            // Values compare exactly and case-sensitively, so "application" or "True" do not
            // count.
            if (type == keys.end() || type->second != "Application") continue;
            if (hidden != keys.end() && hidden->second == "true") continue;
            out.push_back({std::move(id), std::move(keys)});
        }
    }
    return out;
}

// A missing key gives the empty string.
std::string key(const Entry& e, const char* name) {
    auto found = e.keys.find(name);
    return found == e.keys.end() ? std::string() : found->second;
}

bool names_class(std::string_view name, const WindowClass& c) {
    return same_name(name, c.name) || same_name(name, c.instance);
}

// "org.example.Editor" gives "Editor"; an id without a dot comes back whole.
std::string_view last_part(std::string_view id) {
    std::size_t dot = id.rfind('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

}  // namespace

std::vector<fs::path> application_folders() {
    std::vector<fs::path> out;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored and falls back to HOME; when neither is absolute, no
    // user folder is added.
    if (data_home != nullptr && data_home[0] == '/')
        out.push_back(fs::path(data_home) / "applications");
    else if (home != nullptr && home[0] == '/')
        out.push_back(fs::path(home) / ".local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        std::size_t colon = list.find(':');
        std::string_view dir = list.substr(0, colon);
        // For "/a::/b" the loop yields /a/applications and /b/applications and skips the empty
        // item. It ends once no colon remains.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (!dir.empty() && dir.front() == '/') out.push_back(fs::path(dir) / "applications");
    }
    return out;
}

std::optional<std::string> application_name(const std::vector<fs::path>& folders,
                                            const WindowClass& window_class, std::string_view program) {
    const std::vector<Entry> entries = read_entries(folders);
    // A lower rank is a better match, and 0 means no match. Rank 3 also compares the program with
    // the last path part of what exec_program returns for the Exec key.
    auto rank = [&](const Entry& e) {
        if (names_class(key(e, "StartupWMClass"), window_class)) return 1;
        if (names_class(e.id, window_class) || names_class(last_part(e.id), window_class)) return 2;
        std::string started = fs::path(platform::exec_program(key(e, "Exec"))).filename().string();
        if (same_name(e.id, program) || same_name(started, program)) return 3;
        return 0;
    };
    const Entry* best = nullptr;
    int best_rank = 0;
    for (const Entry& e : entries) {
        int r = rank(e);
        // The strict < keeps the first entry of the best rank, so ties go to the earlier folder
        // and then the earlier file name.
        if (r != 0 && (best == nullptr || r < best_rank)) {
            best = &e;
            best_rank = r;
        }
    }
    if (best == nullptr) return std::nullopt;
    // When the best entry's Name is blank the result is none. Lower-ranked entries are not tried.
    std::string name = trimmed(key(*best, "Name"));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace os
