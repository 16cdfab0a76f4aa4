/*
 * Builds a Codex rollout's status from two reads of the same file. read_head scans the start for
 * the session_meta id and for the first real user message as the title; codex_rollout then scans
 * the tail for turn events, each overwriting state, since and the last message, so the final event
 * wins. The file's size picks the starting state: a rollout that fits entirely in the tail read
 * and has no turn events is idle, a larger one unknown, since its turns may lie before the tail.
 * codex_session_meta reads a smaller head only for the working folder.
 */
#include "readers/codex_rollout.h"

#include <limits>

#include "model/time.h"
#include "readers/content_text.h"
#include "readers/file_meta.h"
#include "readers/json_lines.h"
#include "readers/read_text_tail.h"

namespace readers {

namespace {

using model::AgentState;
using pv::json::NumKind;
using pv::json::Value;

// The payload of a line, or nullptr.
const Value* payload_of(const Value& line) { return member(line, "payload"); }

// The time of a turn event: the payload's whole seconds under `key` when they
// are a non-negative integer, else the line's timestamp, else nothing.
std::optional<std::uint64_t> event_time(const Value& line, const Value& payload, std::string_view key) {
    // The bound keeps the multiplication by 1000 from overflowing; for example 1700000000 seconds
    // become 1700000000000 ms. A float, negative or oversized value falls back to the line's
    // timestamp.
    const Value* seconds = member(payload, key);
    if (seconds != nullptr && seconds->is_number() && seconds->num_kind() == NumKind::U64 &&
        seconds->as_u64() <= std::numeric_limits<std::uint64_t>::max() / 1000) {
        return seconds->as_u64() * 1000;
    }
    // A timestamp that does not parse gives nothing, and callers then leave since unchanged.
    if (const auto stamp = text_member(line, "timestamp")) return model::parse_epoch_ms(*stamp);
    return std::nullopt;
}

// The session id and title of the rollout's head.
void read_head(const std::filesystem::path& path, model::SessionStatus& status) {
    // Reads from the start of the file, unlike the tail read in codex_rollout.
    const auto head = read_text_tail(path, false, kCodexHeadBytes);
    if (!head) return;
    JsonLines lines{*head};
    while (auto line = next_json_line(lines)) {
        // Each session_meta line overwrites the id, and one without an id clears it; the scan goes
        // on for the title.
        if (member_is(*line, "type", "session_meta")) {
            const Value* payload = payload_of(*line);
            const auto id = payload == nullptr ? std::nullopt : text_member(*payload, "id");
            status.session_id = id ? std::optional<std::string>(*id) : std::nullopt;
            continue;
        }
        if (!member_is(*line, "type", "response_item")) continue;
        const Value* payload = payload_of(*line);
        if (payload == nullptr || !member_is(*payload, "type", "message") ||
            !member_is(*payload, "role", "user")) {
            continue;
        }
        const Value* content = member(*payload, "content");
        if (content == nullptr || !content->is_array()) continue;
        // The first user message with a non-injected text gives the title and ends the scan, so no
        // later session_meta line is read.
        if (const auto text = agents_md_text(content->items())) {
            // For example "Fix the build\nDetails" gives "Fix the build", clipped to kTitleChars.
            status.title = model::clip_chars(first_line(*text), kTitleChars);
            return;
        }
    }
}

}  // namespace

std::optional<std::string> agents_md_text(const std::vector<pv::json::Value>& parts) {
    for (const Value& part : parts) {
        const auto text = text_member(part, "text");
        if (!text) continue;
        const std::string_view rest = model::trim_start_white_space(*text);
        // Leading white space is ignored only for this test; the returned text keeps it.
        if (rest.starts_with("<") || rest.starts_with("# AGENTS.md")) continue;
        return std::string(*text);
    }
    return std::nullopt;
}

model::SessionStatus codex_rollout(const std::filesystem::path& path, std::uint64_t since_ms) {
    model::SessionStatus status;
    status.since = since_ms;
    read_head(path, status);

    const auto meta = file_meta(path);
    // For example a 100 KiB rollout is read whole, so no turns means none ever ran and it is idle;
    // a 2 MiB one without turns in its tail is unknown.
    AgentState state = meta && meta->size <= kCodexTailBytes ? AgentState::Idle : AgentState::Unknown;

    const auto tail = read_text_tail(path, true, kCodexTailBytes);
    // An unreadable tail returns the head fields with the state absent; the state chosen above is
    // dropped.
    if (!tail) return status;
    JsonLines lines{*tail};
    while (auto line = next_json_line(lines)) {
        if (!member_is(*line, "type", "event_msg")) continue;
        const Value* payload = payload_of(*line);
        if (payload == nullptr) continue;
        const auto kind = text_member(*payload, "type");
        if (!kind) continue;
        // A new turn clears the last message, so a turn in progress shows none from the turn
        // before.
        if (*kind == "task_started") {
            status.last_message.reset();
            if (const auto at = event_time(*line, *payload, "started_at")) status.since = *at;
            state = AgentState::Working;
        } else if (*kind == "task_complete") {
            // A completion without a message clears any last message.
            const auto said = text_member(*payload, "last_agent_message");
            status.last_message =
                said ? std::optional<std::string>(model::clip_chars(*said, kCodexLastMessageChars))
                     : std::nullopt;
            if (const auto at = event_time(*line, *payload, "completed_at")) status.since = *at;
            state = AgentState::Waiting;
        } else if (*kind == "turn_aborted") {
            if (const auto at = event_time(*line, *payload, "completed_at")) status.since = *at;
            state = AgentState::Waiting;
        }
    }
    status.state = state;
    return status;
}

std::optional<std::string> codex_session_meta(const std::filesystem::path& path) {
    const auto head = read_text_tail(path, false, kCodexMetaBytes);
    if (!head) return std::nullopt;
    JsonLines lines{*head};
    while (auto line = next_json_line(lines)) {
        if (!member_is(*line, "type", "session_meta")) continue;
        const Value* payload = payload_of(*line);
        const auto cwd = payload == nullptr ? std::nullopt : text_member(*payload, "cwd");
        // Only the first session_meta line is consulted; one without a cwd gives nothing even when
        // a later line has one.
        if (!cwd) return std::nullopt;
        return std::string(*cwd);
    }
    return std::nullopt;
}

}  // namespace readers
