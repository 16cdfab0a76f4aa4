/*
 * Reads the Codex desktop app's recent threads from its SQLite database into AppSession values.
 * codex_app_threads derives a cutoff, builds the SQL with codex_threads_query, and runs it through
 * the read-only opener. It then turns each returned row, a JSON value, into a session with
 * read_codex_thread. Rows lacking the required fields are dropped.
 */
#include "procs/codex_app.h"

#include <string_view>

#include "platform/support.h"
#include "readers/file_meta.h"
#include "readers/json_lines.h"
#include "sqlite/read_only.h"

namespace procs {

namespace fs = std::filesystem;

namespace {

// updated is in ms: updated_at_ms when not null, else updated_at times 1000. The where clause uses
// the same expression, so the appended cutoff is compared in ms.
constexpr std::string_view kQueryHead =
    "select id, rollout_path, cwd, title, coalesce(updated_at_ms, updated_at * 1000) as updated from threads "
    "where archived = 0 and coalesce(updated_at_ms, updated_at * 1000) >= ";
// The SQL limit of 50 matches kMaxThreads.
constexpr std::string_view kQueryTail =
    " and coalesce(thread_source, 'user') = 'user' and source not in ('cli', 'exec') and source not like "
    "'{%' "
    "order by updated desc limit 50";
// Caps the row loop in code, independently of the SQL limit.
constexpr std::size_t kMaxThreads = 50;

std::optional<std::string> non_empty_text(const pv::json::Value& row, std::string_view key) {
    auto text = readers::text_member(row, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

}  // namespace

fs::path codex_app_database() { return platform::home_dir() / ".codex/state_5.sqlite"; }

std::string codex_threads_query(std::uint64_t cutoff_ms) {
    std::string sql(kQueryHead);
    sql += std::to_string(cutoff_ms);
    sql += kQueryTail;
    return sql;
}

std::vector<AppSession> codex_app_threads(std::uint64_t now_ms) {
    return codex_app_threads(codex_app_database(), now_ms);
}

std::vector<AppSession> codex_app_threads(const fs::path& database, std::uint64_t now_ms) {
    std::vector<AppSession> out;
    if (!readers::file_meta(database)) return out;
    // Clamped at 0. With now_ms = 100000, which is below the 259200000 window, the cutoff is 0
    // instead of a wrapped huge value that would match nothing.
    const std::uint64_t cutoff = now_ms > kCodexThreadWindowMs ? now_ms - kCodexThreadWindowMs : 0;
    auto rows = sqlite::open_read_only(database, codex_threads_query(cutoff));
    if (!rows.ok()) return out;
    for (const pv::json::Value& row : *rows) {
        if (out.size() == kMaxThreads) break;
        if (auto session = read_codex_thread(row)) out.push_back(std::move(*session));
    }
    return out;
}

std::optional<AppSession> read_codex_thread(const pv::json::Value& row) {
    const auto id = readers::text_member(row, "id");
    const auto rollout = readers::text_member(row, "rollout_path");
    const pv::json::Value* updated = readers::member(row, "updated");
    // updated must be a number of the reader's U64 kind. Any other kind, such as a negative value,
    // drops the row.
    if (!id || !rollout || updated == nullptr || !updated->is_number() ||
        updated->num_kind() != pv::json::NumKind::U64)
        return std::nullopt;
    AppSession s;
    s.id = std::string(*id);
    // The rollout path is taken as the row gives it. It is not checked for existence here.
    s.transcript = fs::path(std::string(*rollout));
    s.cwd = non_empty_text(row, "cwd");
    s.title = non_empty_text(row, "title");
    s.app = std::string(kCodexApp);
    s.updated = updated->as_u64();
    return s;
}

}  // namespace procs
