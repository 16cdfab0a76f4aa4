// The per-file status cache: every transcript and session log the scanner
// reads goes through it, so a file is parsed again only when its modification
// time (ms) or its length changed.
//
// Threads: a cache belongs to the scanner's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>

#include "model/session_status.h"

namespace procs {

using Instant = std::chrono::steady_clock::time_point;

// Cache entries unused this long are dropped at the end of a scan.
inline constexpr std::chrono::seconds kStatusKeep{600};

struct CachedStatus {
    std::optional<model::SessionStatus> status;  // what the reader gave; none when it found nothing
    std::uint64_t modified = 0;                  // file's modification time when read, ms since the epoch
    std::uint64_t size = 0;                      // file's length in bytes when read
    Instant last_used;                           // when created or last returned
};

struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};

using StatusCache = std::unordered_map<std::filesystem::path, CachedStatus, PathHash>;

// A transcript or session-log reader: the file and its modification time in
// ms (the reader's default `since`).
using StatusReader =
    std::function<std::optional<model::SessionStatus>(const std::filesystem::path&, std::uint64_t)>;

// The reader's status of the file at `path`. Nothing, with the reader not
// called and the cache untouched, when the file's metadata cannot be read.
// An entry with the same modification time and size is used again (its
// last_used set to `now`); otherwise the reader runs and its result, nothing
// included, replaces the entry.
std::optional<model::SessionStatus> cached_status(StatusCache& cache, const std::filesystem::path& path,
                                                  const StatusReader& reader,
                                                  Instant now = std::chrono::steady_clock::now());

// Drops the entries last used kStatusKeep or more before `now`.
void prune_statuses(StatusCache& cache, Instant now = std::chrono::steady_clock::now());

// The readers of the two transcript kinds, in the form the cache calls.
std::optional<model::SessionStatus> claude_status(const std::filesystem::path& path,
                                                  std::uint64_t modified_ms);
std::optional<model::SessionStatus> codex_status(const std::filesystem::path& path,
                                                 std::uint64_t modified_ms);

}  // namespace procs
