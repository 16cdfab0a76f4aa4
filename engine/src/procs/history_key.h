// What a cached chat history was read from, so that a history is read again
// only when its file changed, and the per-agent cache that the scanner keeps
// for the history reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/enums.h"
#include "model/history.h"

namespace procs {

// The database form of a key: what an opencode history was read for and the
// database's stamps at the time.
struct DatabaseKey {
    std::string folder;        // the agent's working folder
    std::uint64_t start = 0;   // the agent process's start, seconds since the epoch
    std::uint64_t db_ms = 0;   // the database file's last write, ms since the epoch
    std::uint64_t wal_ms = 0;  // its write-ahead log's last write, ms; 0 without one
    bool operator==(const DatabaseKey&) const = default;
};

// What a history was read from: a file (the file fields), or, for the agents
// whose history sits in a database (opencode), the database form.
struct HistoryKey {
    std::filesystem::path path;     // the transcript or session log read
    std::uint64_t created_ns = 0;   // its creation time, ns since the epoch; 0 when unknown or before it
    std::uint64_t size = 0;         // its length in bytes
    std::uint64_t modified_ns = 0;  // its last write, ns since the epoch; 0 before it
    model::AgentKind kind = model::AgentKind::Claude;  // whose reader read it
    std::optional<DatabaseKey> database;               // the database form; the file fields stay empty

    // Same form; same file, same stamps, same reader, or same folder, start
    // and database stamps.
    bool same(const HistoryKey& other) const { return *this == other; }
    bool operator==(const HistoryKey&) const = default;
};

// The key of the file at `path` (links followed), from one metadata call;
// nothing when its metadata cannot be read.
std::optional<HistoryKey> file_history_key(const std::filesystem::path& path, model::AgentKind kind);

// The database form of a key.
HistoryKey database_history_key(std::string folder, std::uint64_t start, std::uint64_t db_ms,
                                std::uint64_t wal_ms);

// Agent id -> the key and the turns read under it.
using HistoryCache = std::unordered_map<std::string, std::pair<HistoryKey, std::vector<model::ChatMessage>>>;

// The cache never holds more than this many agents' histories.
inline constexpr std::size_t kHistoryCacheAgents = 64;

// The cached key and turns of `agent_id`, or nullptr.
const std::pair<HistoryKey, std::vector<model::ChatMessage>>* cached_history(const HistoryCache& cache,
                                                                             const std::string& agent_id);

}  // namespace procs
