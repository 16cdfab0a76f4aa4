/*
 * Removes npm packages built for other platforms. prune_other_platforms lists a folder's entries
 * first, then reads each real package's package.json and asks platform_list_allows about its os
 * and cpu lists. A disallowed package is deleted; an allowed one has its nested node_modules
 * walked. Scopes are walked without being judged. Depth grows by one per level and the walk stops
 * past kPruneDepthLimit. Every error only skips work.
 */
#include "harness/prune.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/json/reader.h"
#include "common/whole_file.h"

namespace harness {

// The size limit of a package.json of the harness.
constexpr std::uint64_t kMaxPackageFileBytes = 4 * 1024 * 1024;

namespace fs = std::filesystem;

bool platform_list_allows(const pv::json::Value* list, std::string_view value) {
    if (list == nullptr || !list->is_array()) return true;
    bool has_plain = false;
    bool names_value = false;
    for (const pv::json::Value& item : list->items()) {
        if (!item.is_string()) continue;
        const std::string& s = item.as_string();
        // An exclusion wins at once: ["win32", "!win32"] with "win32" gives false.
        if (s.size() == value.size() + 1 && s.front() == '!' && std::string_view(s).substr(1) == value)
            return false;
        if (s.empty() || s.front() != '!') {
            has_plain = true;
            if (s == value) names_value = true;
        }
    }
    // For example, ["linux","darwin"] with "win32" gives false, while ["!darwin"] with "linux"
    // gives true.
    return has_plain ? names_value : true;
}

void prune_other_platforms(const fs::path& folder, int depth, std::string_view os_word,
                           std::string_view cpu_word) {
    if (depth > kPruneDepthLimit) return;
    // Only the os word is mapped; the cpu word is passed on unchanged.
    const std::string_view os = os_word == "win" ? std::string_view("win32") : os_word;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return;
    std::vector<fs::path> entries;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (name.starts_with(".")) continue;
        // symlink_status is used so that linked packages are neither followed nor removed.
        const fs::file_status st = fs::symlink_status(entry, ec);
        if (ec || !fs::is_directory(st)) continue;
        if (name.starts_with("@")) {
            prune_other_platforms(entry, depth + 1, os_word, cpu_word);
            continue;
        }
        auto text = pv::read_whole_file(entry / "package.json", kMaxPackageFileBytes);
        // A read failure becomes an error here, so unreadable and unparsable files take the same
        // branch.
        auto json = text ? pv::json::parse(*text) : pv::Result<pv::json::Value>(pv::Error("unreadable"));
        if (!json) {
            prune_other_platforms(entry / "node_modules", depth + 1, os_word, cpu_word);
            continue;
        }
        // A package.json that is not an object yields null lists, which allow every platform.
        const pv::json::Value* os_list = json->is_object() ? json->find("os") : nullptr;
        const pv::json::Value* cpu_list = json->is_object() ? json->find("cpu") : nullptr;
        if (platform_list_allows(os_list, os) && platform_list_allows(cpu_list, cpu_word))
            prune_other_platforms(entry / "node_modules", depth + 1, os_word, cpu_word);
        else
            fs::remove_all(entry, ec);
    }
}

}  // namespace harness
