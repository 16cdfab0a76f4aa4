// Finding the rollout file of a running Codex process: where the rollouts are,
// which day folders to list for a process, and which rollout belongs to the
// process by its working folder and start time. Plain functions run by the
// scanner's thread; nothing here fails: unreadable folders and files are
// passed over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace procs {

// The rollout folder: the home folder's .codex/sessions (CODEX_HOME is not
// consulted).
std::filesystem::path codex_rollouts();

// The "jsonl" entries (exact, lower-case extension; folders too) of the day
// folders root/YYYY/MM/DD of every UTC date from the day before `start_s` to
// the day after `now_s`, sorted by path without duplicates. Both times are seconds
// since the epoch; the first form takes the current time.
std::vector<std::filesystem::path> codex_rollout_files(const std::filesystem::path& root,
                                                       std::uint64_t start_s);
std::vector<std::filesystem::path> codex_rollout_files(const std::filesystem::path& root,
                                                       std::uint64_t start_s, std::uint64_t now_s);

// Whether a folder text and a folder path name the same folder: both with
// backslashes turned into slashes and slashes at the end removed, then
// compared byte for byte (case counts).
bool same_folder(std::string_view a, const std::filesystem::path& b);

// A rollout and its modification time in ms since the epoch.
using RolloutChoice = std::pair<std::filesystem::path, std::uint64_t>;

// The rollout of a Codex process: of the files not in `taken`, modified at or
// after `cutoff_ms` and whose session header names `cwd`, the one modified
// last (on equal times the later in the list). Nothing when none passes.
std::optional<RolloutChoice> newest_codex_rollout(std::vector<std::filesystem::path> files,
                                                  const std::vector<std::filesystem::path>& taken,
                                                  std::uint64_t cutoff_ms, const std::filesystem::path& cwd);

}  // namespace procs
