/*
 * Decides whether a cached history is still current by building keys for it. A file key comes from
 * one statx call: size, modification time and, where the file system keeps it, creation time. A
 * database key serves opencode. A plain lookup reads the per-agent cache.
 */
#include "procs/history_key.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace procs {

namespace {

std::uint64_t ns_since_epoch(const struct statx_timestamp& t) {
    // A time before the epoch becomes 0, the same value as an unknown one; tv_sec 2 with tv_nsec 5
    // gives 2000000005.
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<HistoryKey> file_history_key(const std::filesystem::path& path, model::AgentKind kind) {
    struct statx st {};
    // AT_STATX_SYNC_AS_STAT asks for the same freshness as stat, and the returned stx_mask says
    // which of the requested fields were filled.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) !=
        0)
        return std::nullopt;
    HistoryKey key;
    key.path = path;
    // Some file systems keep no creation time; then it is 0 for every read.
    if (st.stx_mask & STATX_BTIME) key.created_ns = ns_since_epoch(st.stx_btime);
    key.size = st.stx_size;
    key.modified_ns = ns_since_epoch(st.stx_mtime);
    key.kind = kind;
    return key;
}

HistoryKey database_history_key(std::string folder, std::uint64_t start, std::uint64_t db_ms,
                                std::uint64_t wal_ms) {
    HistoryKey key;
    key.kind = model::AgentKind::Opencode;
    key.database = DatabaseKey{std::move(folder), start, db_ms, wal_ms};
    return key;
}

const std::pair<HistoryKey, std::vector<model::ChatMessage>>* cached_history(const HistoryCache& cache,
                                                                             const std::string& agent_id) {
    auto it = cache.find(agent_id);
    return it == cache.end() ? nullptr : &it->second;
}

}  // namespace procs
