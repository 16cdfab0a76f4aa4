/*
 * Finds and reads an opencode session through read-only SQLite queries. Their rows come back as
 * JSON values whose members are named by the query's columns. opencode_sessions picks the working
 * folder's session first; opencode_session_status and opencode_history each call it again and then
 * query by the chosen id, so the two calls can settle on different sessions if the database
 * changes between them. Columns that hold JSON documents (message and part data) are parsed with
 * json_column, and a value that fails to parse is treated as missing.
 */
#include "readers/opencode.h"

#include "common/json/reader.h"
#include "model/time.h"
#include "platform/support.h"
#include "readers/content_text.h"
#include "readers/file_meta.h"
#include "readers/json_lines.h"
#include "readers/push_message.h"
#include "readers/session_files.h"
#include "readers/tool_call_summary.h"

namespace readers {

namespace {

namespace fs = std::filesystem;
using model::AgentState;
using pv::json::Value;

// The folder's top-level sessions, the one with the newest message first.
constexpr std::string_view kSessionsSql =
    "SELECT s.id, s.title, s.time_created AS created, "
    "(SELECT MAX(m.time_updated) FROM message m WHERE m.session_id = s.id) AS last "
    "FROM session s WHERE s.directory = ?1 AND s.parent_id IS NULL ORDER BY last DESC LIMIT 10";
// The session's first text part of a user message.
constexpr std::string_view kFirstPromptSql =
    "SELECT p.data FROM part p JOIN message m ON m.id = p.message_id WHERE m.session_id = ?1 "
    "AND json_extract(m.data, '$.role') = 'user' AND json_extract(p.data, '$.type') = 'text' "
    "ORDER BY p.id LIMIT 1";
// The session's last message.
constexpr std::string_view kLastMessageSql =
    "SELECT id, data, time_updated FROM message WHERE session_id = ?1 ORDER BY id DESC LIMIT 1";
// A message's parts.
constexpr std::string_view kPartsSql = "SELECT data FROM part WHERE message_id = ?1 ORDER BY id";
// The parts of the session's last 80 messages, in order.
constexpr std::string_view kHistorySql =
    "SELECT json_extract(m.data, '$.role') AS role, p.data AS part FROM part p "
    "JOIN message m ON m.id = p.message_id WHERE m.session_id = ?1 AND m.id IN "
    "(SELECT id FROM message WHERE session_id = ?1 ORDER BY id DESC LIMIT 80) ORDER BY m.id, p.id";

// Titles opencode gives a session before it has one of its own.
constexpr std::string_view kPlaceholderTitles[] = {"New session - ", "Child session - "};

// The member as a non-negative integer, or nothing.
std::optional<std::uint64_t> count_member(const Value& v, std::string_view key) {
    // Only an unsigned integer passes. Any other column value, such as a NULL from MAX for a
    // session without messages, gives nothing.
    const Value* m = member(v, key);
    if (m == nullptr || !m->is_number() || m->num_kind() != pv::json::NumKind::U64) return std::nullopt;
    return m->as_u64();
}

// A column holding JSON text, parsed; nothing when it is no text or no JSON.
std::optional<Value> json_column(const Value& row, std::string_view key) {
    const auto text = text_member(row, key);
    if (!text) return std::nullopt;
    auto parsed = pv::json::parse(*text);
    if (!parsed.ok()) return std::nullopt;
    return std::move(*parsed);
}

std::vector<Value> query(std::string_view sql, const std::string& value) {
    // The one value is bound as ?1. Every query here refers only to ?1, and kHistorySql uses it
    // twice.
    const sqlite::Param params[] = {value};
    return open_opencode_db(sql, params);
}

// The title: a placeholder title gives way to the first line of the first
// prompt; any other title stands as it is.
std::optional<std::string> session_title(const OpencodeSession& session) {
    bool placeholder = false;
    // This is a prefix match: "New session - abc" counts as a placeholder, while a title that
    // merely contains those words later does not.
    for (std::string_view p : kPlaceholderTitles) placeholder = placeholder || session.title.starts_with(p);
    if (!placeholder) return session.title;
    // Only placeholder titles cost the extra query. A missing row, part or text gives no title at
    // all rather than the placeholder.
    const std::vector<Value> rows = query(kFirstPromptSql, session.id);
    if (rows.empty()) return std::nullopt;
    const auto part = json_column(rows.front(), "data");
    if (!part) return std::nullopt;
    const auto text = text_member(*part, "text");
    if (!text) return std::nullopt;
    return model::clip_chars(first_line(*text), kOpencodeTitleChars);
}

}  // namespace

fs::path opencode_db_path() {
    // OPENCODE_DB, when env_folder yields a path for it, wins over the home default.
    if (auto db = env_folder("OPENCODE_DB")) return *db;
    return platform::home_dir() / ".local/share/opencode/opencode.db";
}

std::optional<OpencodeStamps> opencode_db_stamps() {
    const fs::path db = opencode_db_path();
    const auto meta = file_meta(db);
    if (!meta) return std::nullopt;
    OpencodeStamps stamps;
    stamps.db_ms = meta->modified_ms;
    // A missing log leaves wal_ms at 0. A changed log alone still changes the stamps, because
    // SQLite in write-ahead mode writes to the log before the database file.
    if (const auto wal = file_meta(db.parent_path() / "opencode.db-wal")) stamps.wal_ms = wal->modified_ms;
    return stamps;
}

std::vector<Value> open_opencode_db(std::string_view sql, std::span<const sqlite::Param> params) {
    const fs::path db = opencode_db_path();
    // Checking the file first keeps a missing database from reaching the SQLite open. Any failure
    // becomes an empty row list.
    if (!file_meta(db)) return {};
    auto rows = sqlite::open_read_only(db, sql, params);
    if (!rows.ok()) return {};
    return std::move(*rows);
}

std::optional<OpencodeSession> opencode_sessions(std::string_view cwd, std::uint64_t start_s) {
    // The bound is 0 when there is none; otherwise it is 60 seconds before the start in ms. For
    // example, start_s 1000 gives 940'000.
    const std::uint64_t bound = since_bound_ms(start_s);
    for (const Value& row : query(kSessionsSql, folder_text(cwd))) {
        const auto created = count_member(row, "created");
        const auto last = count_member(row, "last");
        // A session passes when either its creation or its newest message is at or after the
        // bound. Rows come newest message first and at most 10 of them, so the first row that
        // passes wins.
        if (bound != 0 && !(created && *created >= bound) && !(last && *last >= bound)) continue;
        const auto id = text_member(row, "id");
        // A passing row without a text id ends the search instead of trying the next row.
        if (!id) return std::nullopt;
        const auto title = text_member(row, "title");
        return OpencodeSession{std::string(*id), title ? std::string(*title) : std::string()};
    }
    return std::nullopt;
}

std::optional<model::SessionStatus> opencode_session_status(std::string_view cwd, std::uint64_t start_s) {
    const std::optional<OpencodeSession> session = opencode_sessions(cwd, start_s);
    if (!session) return std::nullopt;
    model::SessionStatus status;
    status.session_id = session->id;
    status.title = session_title(*session);

    // The state depends only on the message with the highest id; earlier messages are not looked
    // at.
    const std::vector<Value> last = query(kLastMessageSql, session->id);
    if (last.empty()) {
        status.state = AgentState::Idle;
        return status;
    }
    const Value& row = last.front();
    // since is the last message's update time, absent when that column is no unsigned integer.
    status.since = count_member(row, "time_updated");
    // A data column that does not parse becomes null, so the role check below fails and the state
    // is working.
    const Value message = json_column(row, "data").value_or(Value());
    const auto message_id = text_member(row, "id");

    std::vector<Value> parts;
    // A missing id is bound as the empty string; the query still runs. Part rows whose data does
    // not parse are dropped.
    for (const Value& part_row : query(kPartsSql, message_id ? std::string(*message_id) : std::string()))
        if (auto part = json_column(part_row, "data")) parts.push_back(std::move(*part));
    // A tool part whose state is pending or running marks the message as still busy.
    bool tool_busy = false;
    for (const Value& part : parts) {
        if (!member_is(part, "type", "tool")) continue;
        const Value* state = member(part, "state");
        if (state != nullptr &&
            (member_is(*state, "status", "pending") || member_is(*state, "status", "running")))
            tool_busy = true;
    }

    bool waiting = false;
    // Waiting needs an assistant message. An error always waits; a finish other than "unknown" or
    // "tool-calls" waits only when no tool is busy; everything else, user messages included,
    // counts as working. For example, finish "stop" with a running tool part gives working.
    if (member_is(message, "role", "assistant")) {
        const Value* error = member(message, "error");
        const auto finish = text_member(message, "finish");
        if (error != nullptr && !error->is_null())
            waiting = true;
        else if (finish && *finish != "unknown" && *finish != "tool-calls")
            waiting = !tool_busy;
    }
    status.state = waiting ? AgentState::Waiting : AgentState::Working;
    if (waiting) {
        // Text parts are joined by line feeds in part order: "a" and "b" give "a\nb". A waiting
        // message with no text leaves last_message absent.
        std::string joined;
        bool any = false;
        for (const Value& part : parts) {
            if (!member_is(part, "type", "text")) continue;
            const auto text = text_member(part, "text");
            if (!text) continue;
            if (any) joined += '\n';
            joined += *text;
            any = true;
        }
        if (!joined.empty()) status.last_message = model::clip_chars(joined, kOpencodeLastMessageChars);
    }
    return status;
}

std::vector<model::ChatMessage> opencode_history(std::string_view cwd, std::uint64_t start_s) {
    using model::Role;
    std::vector<model::ChatMessage> turns;
    const std::optional<OpencodeSession> session = opencode_sessions(cwd, start_s);
    if (!session) return turns;
    // This shared null stands in for a missing state or input, so a tool part always gets a
    // summary.
    static const Value kNull;
    // Rows come ordered by message id, then part id, so turns build up oldest first. None of them
    // carries a time.
    for (const Value& row : query(kHistorySql, session->id)) {
        const auto part = json_column(row, "part");
        const auto role = text_member(row, "role");
        if (!part || !role) continue;
        // Parts of other types, and tool parts of user messages, add no turn.
        const bool text_part = member_is(*part, "type", "text");
        if (*role == "user" && text_part) {
            if (const auto text = text_member(*part, "text")) push_message(turns, Role::User, *text, {});
        } else if (*role == "assistant" && text_part) {
            if (const auto text = text_member(*part, "text")) push_message(turns, Role::Agent, *text, {});
        } else if (*role == "assistant" && member_is(*part, "type", "tool")) {
            const auto tool = text_member(*part, "tool");
            const Value* state = member(*part, "state");
            const Value* input = state != nullptr ? member(*state, "input") : nullptr;
            // A tool part without a text name is summarized as "tool".
            push_message(turns, Role::Tool, tool_call_summary(tool ? *tool : "tool", input ? *input : kNull),
                         {});
        }
    }
    // Trims the list to the newest 120 turns, as the header states.
    keep_newest(turns);
    return turns;
}

}  // namespace readers
