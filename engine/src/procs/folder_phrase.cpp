/*
 * Picks a fixed phrase for a folder. It first compares the folder's path components with the home
 * folder's, then asks the file system whether the folder is a directory.
 */
#include "procs/folder_phrase.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/support.h"

namespace procs {

namespace {

// The path's root and its named parts; empty and "." parts are left out.
std::vector<std::string> components(const std::filesystem::path& p) {
    std::vector<std::string> out;
    // The root counts as its own component, so "/a" and "a" differ.
    if (p.has_root_path()) out.push_back(p.root_path().string());
    for (const auto& part : p.relative_path()) {
        // A trailing separator shows up as an empty part, which the next line drops.
        std::string s = part.string();
        if (s.empty() || s == ".") continue;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::string_view folder_phrase(const std::filesystem::path& folder, const std::filesystem::path& home) {
    if (components(folder) == components(home)) return "the home folder";
    std::error_code ec;
    // The error_code form gives false instead of throwing for a missing or unreadable path, which
    // then takes the last phrase.
    if (std::filesystem::is_directory(folder, ec)) return "another folder";
    return "a folder that isn't there";
}

std::string_view folder_phrase(const std::filesystem::path& folder) {
    return folder_phrase(folder, platform::home_dir());
}

}  // namespace procs
