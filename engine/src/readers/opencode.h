// opencode's sessions, messages and message parts, read from its SQLite
// database with the read-only query: where the database lies, the stamps
// that tell a change, which session belongs to a running opencode process,
// and that session's status and chat history. Outside values (the working
// folder, ids) are bound as parameters, never written into the SQL. No state,
// no errors: a missing database or a failed query gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "model/history.h"
#include "model/session_status.h"
#include "sqlite/read_only.h"

namespace readers {

// Characters kept of a title taken from a message, and of a last message.
inline constexpr std::size_t kOpencodeTitleChars = 80;
inline constexpr std::size_t kOpencodeLastMessageChars = 2'000;

// The modification times of the database and of its write-ahead log.
struct OpencodeStamps {
    std::uint64_t db_ms = 0;   // the database file's, ms since the epoch
    std::uint64_t wal_ms = 0;  // "opencode.db-wal"'s, 0 when it is missing or unreadable
    bool operator==(const OpencodeStamps&) const = default;
};

// A session of a working folder.
struct OpencodeSession {
    std::string id;     // the session's id
    std::string title;  // its title, empty when it has none
};

// The database: OPENCODE_DB, else the home folder's
// ".local/share/opencode/opencode.db".
std::filesystem::path opencode_db_path();

// The stamps, or nothing when the database file's metadata cannot be read.
// The write-ahead log is "opencode.db-wal" in the database's folder, whatever
// the database file is called.
std::optional<OpencodeStamps> opencode_db_stamps();

// The rows of `sql` on the database; empty when the database file's metadata
// cannot be read or the query fails.
std::vector<pv::json::Value> open_opencode_db(std::string_view sql,
                                              std::span<const sqlite::Param> params = {});

// The top-level session of the working folder `cwd` for an agent started at
// `start_s` (whole Unix seconds; 0 when unknown): of the folder's sessions,
// most recent message first, the first created or last written no earlier
// than 60 seconds before the start (any one when the start is below 60).
std::optional<OpencodeSession> opencode_sessions(std::string_view cwd, std::uint64_t start_s);

// The status of that session: idle without messages; else, from its last
// message, waiting when the agent finished (or failed) with no tool busy,
// with its text parts as the last message, and working otherwise. Nothing
// when there is no session.
std::optional<model::SessionStatus> opencode_session_status(std::string_view cwd, std::uint64_t start_s);

// The chat history of that session: the text parts of its last 80 messages
// and one summary per tool part; the newest 120 turns. Empty when there is no
// session.
std::vector<model::ChatMessage> opencode_history(std::string_view cwd, std::uint64_t start_s);

}  // namespace readers
