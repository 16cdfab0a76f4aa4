/*
 * Parses each path only when needed: cached_status compares the file's current modification time
 * and size with the stored entry and calls the reader only on a mismatch, and prune_statuses later
 * drops entries by their steady-clock last use. The two readers fit the transcript and rollout
 * parsers to the reader signature.
 */
#include "procs/status_cache.h"

#include "readers/claude_transcript.h"
#include "readers/codex_rollout.h"
#include "readers/file_meta.h"

namespace procs {

std::optional<model::SessionStatus> cached_status(StatusCache& cache, const std::filesystem::path& path,
                                                  const StatusReader& reader, Instant now) {
    const std::optional<readers::FileMeta> meta = readers::file_meta(path);
    if (!meta) return std::nullopt;
    auto it = cache.find(path);
    if (it != cache.end() && it->second.modified == meta->modified_ms && it->second.size == meta->size) {
        it->second.last_used = now;
        return it->second.status;
    }
    std::optional<model::SessionStatus> status = reader(path, meta->modified_ms);
    // An empty result is stored too, so an unchanged file with nothing to report is not parsed
    // again.
    cache.insert_or_assign(path, CachedStatus{status, meta->modified_ms, meta->size, now});
    return status;
}

void prune_statuses(StatusCache& cache, Instant now) {
    std::erase_if(cache, [&](const auto& entry) { return now - entry.second.last_used >= kStatusKeep; });
}

std::optional<model::SessionStatus> claude_status(const std::filesystem::path& path,
                                                  std::uint64_t modified_ms) {
    return readers::claude_transcript(path, modified_ms);
}

std::optional<model::SessionStatus> codex_status(const std::filesystem::path& path,
                                                 std::uint64_t modified_ms) {
    return readers::codex_rollout(path, modified_ms);
}

}  // namespace procs
