/*
 * Edits the settings JSON so that a folder's project entry has hasTrustDialogAccepted set to true.
 * mark_folder_trusted_in reads, parses, edits and atomically writes a given file.
 * mark_folder_trusted points it at the home-folder file and turns any failure into one line on
 * standard error.
 */
#include "launch/folder_trust.h"

#include <algorithm>

#include "common/atomic_write.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "launch/agent_probes.h"
#include "launch/installed.h"
#include "runtime/event_writer.h"

namespace launch {

// The size limit of ~/.claude.json.
constexpr std::uint64_t kMaxClaudeJsonBytes = 64 * 1024 * 1024;

using pv::json::Sorted;

pv::Status mark_folder_trusted_in(const std::filesystem::path& settings, const std::string& folder) {
    auto read = pv::read_whole_file(settings, kMaxClaudeJsonBytes);
    // A missing or unreadable file gives success with nothing written.
    if (!read.ok()) return pv::ok();
    const std::string text = std::move(read).value();

    auto parsed = pv::json::parse(text);
    if (!parsed) return std::move(parsed).error().context("reading ~/.claude.json");
    Sorted root = pv::json::to_sorted(*parsed);
    if (!root.is_object()) return pv::Error("~/.claude.json isn't an object");
    if (!root.contains("projects")) root["projects"] = Sorted::object();
    Sorted& projects = root["projects"];
    if (!projects.is_object()) return pv::Error("~/.claude.json's projects isn't an object");

    std::string key = folder;
    // Backslashes become slashes in the key, e.g. C:\work\task becomes C:/work/task.
    std::replace(key.begin(), key.end(), '\\', '/');
    if (auto it = projects.find(key); it != projects.end() && it->is_object()) {
        auto flag = it->find("hasTrustDialogAccepted");
        // An entry already marked true returns success without writing the file.
        if (flag != it->end() && flag->is_boolean() && flag->get<bool>()) return pv::ok();
    }
    Sorted& entry = claude_json_keys(projects, key);
    if (!entry.is_object()) return pv::Error("a project entry isn't an object");
    entry["hasTrustDialogAccepted"] = true;
    // The whole tree is written back pretty-printed through an atomic replace.
    return pv::write_file_atomic(settings, pv::json::pretty(root));
}

void mark_folder_trusted(const std::string& folder) {
    pv::Status s = mark_folder_trusted_in(claude_json_path(), folder);
    if (!s)
        runtime::write_stderr_line("pyrvane-engine: couldn't mark " + folder +
                                   " trusted for Claude Code: " + s.error().full_text());
}

}  // namespace launch
