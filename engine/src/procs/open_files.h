// The session files that a process holds open, from /proc/<pid>/fd: the Codex
// rollout a Codex process writes (and the rollouts of the Codex app's server),
// and the working folder such a rollout records. The per-process lookups are
// kept for 15 seconds.
//
// Threads: the lookup caches belong to the scanner's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace procs {

using Instant = std::chrono::steady_clock::time_point;

// A lookup is used again while fewer than this many whole seconds passed.
inline constexpr std::chrono::seconds kPidFileReuse{15};
// Bytes of a rollout's first line read for its working folder.
inline constexpr std::uint64_t kRolloutFirstLineBytes = 1024 * 1024;

// One per-process lookup: when it ran and the file it found.
struct PidFile {
    Instant at;                                 // monotonic instant of the lookup
    std::optional<std::filesystem::path> path;  // the file found; none when none was
};

using PidFiles = std::unordered_map<std::uint32_t, PidFile>;

// Whether a path is a Codex rollout: some component is exactly ".codex" and
// the next exactly "sessions", and the extension is exactly "jsonl".
bool is_codex_rollout_path(const std::filesystem::path& path);

// The Codex rollouts among the files that process `pid` holds open, sorted by
// path without duplicates; empty when its descriptors cannot be listed (a
// process of another user, one that ended).
std::vector<std::filesystem::path> open_files(std::uint32_t pid);
std::vector<std::filesystem::path> open_files(const std::filesystem::path& proc_root, std::uint32_t pid);

// The rollout that Codex process `pid` holds open: of its open rollouts whose
// modification time can be read the newest (the later path on equal times).
// A lookup of the last 15 seconds in `cache` is used again; otherwise the new
// result, nothing included, replaces it.
std::optional<std::filesystem::path> codex_rollout_for_pid(PidFiles& cache, std::uint32_t pid,
                                                           Instant now = std::chrono::steady_clock::now());
std::optional<std::filesystem::path> codex_rollout_for_pid(PidFiles& cache,
                                                           const std::filesystem::path& proc_root,
                                                           std::uint32_t pid, Instant now);

// The session log of muse process `pid`, with the same 15-second reuse. The
// muse sessions folder is not known on this system, so a lookup finds nothing.
std::optional<std::filesystem::path> muse_session_for_pid(PidFiles& cache, std::uint32_t pid,
                                                          Instant now = std::chrono::steady_clock::now());

// The working folder in a rollout's first line ("payload"."cwd" text), or
// nothing when the line cannot be read, is not UTF-8 or does not parse.
std::optional<std::string> codex_rollout_cwd(const std::filesystem::path& path);

}  // namespace procs
