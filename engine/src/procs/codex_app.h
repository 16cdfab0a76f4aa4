// The Codex desktop app's recent threads, from its SQLite database in the
// home folder's ".codex" (CODEX_HOME is not consulted). The engine only reads
// the file, waits at most a moment for the app's lock, and takes what it can:
// any failure gives an empty list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "procs/app_session.h"

namespace procs {

// Threads updated this long before now, or later, are read.
inline constexpr std::uint64_t kCodexThreadWindowMs = 259'200'000;  // 72 hours

// The home folder's ".codex/state_5.sqlite".
std::filesystem::path codex_app_database();

// The query for threads updated at or after `cutoff_ms`: unarchived, of
// thread source 'user' (or none), not of source 'cli' or 'exec' or a JSON
// object, newest first, at most 50. The cutoff is our own number, written in
// decimal digits.
std::string codex_threads_query(std::uint64_t cutoff_ms);

// The recent threads as "Codex app" sessions, newest first, at most 50: those
// updated at most 72 hours before `now_ms`. Empty when the database is
// missing (it is then not opened), locked past the busy time-out, not a
// database, or lacks the table or a column.
std::vector<AppSession> codex_app_threads(std::uint64_t now_ms);
std::vector<AppSession> codex_app_threads(const std::filesystem::path& database, std::uint64_t now_ms);

// One row of the query as a session: `id` and `rollout_path` must be text and
// `updated` a non-negative integer, or the row gives nothing; `cwd` and
// `title` count when they are non-empty text.
std::optional<AppSession> read_codex_thread(const pv::json::Value& row);

}  // namespace procs
