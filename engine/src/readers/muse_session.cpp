/*
 * Reads muse session logs. muse_event_header turns each "runtime.session" line into its event
 * family and event value, and both muse_session_status and muse_history walk their lines through
 * it. The status takes its title from the log's head, then replays the tail in order while keeping
 * the run state, the last committed agent message and a list of approvals that later events remove
 * or mark as under review. At the end, an open approval that is not under review wins over the run
 * state. The history keeps only "run" events and turns them into timed turns.
 */
#include "readers/muse_session.h"

#include "model/time.h"
#include "readers/content_text.h"
#include "readers/json_lines.h"
#include "readers/push_message.h"
#include "readers/read_text_tail.h"
#include "readers/tool_call_summary.h"

namespace readers {

namespace {

using model::AgentState;
using pv::json::Value;

// An approval waiting while the log is read.
struct PendingApproval {
    std::string action_id;      // the pending action it decides
    std::string question;       // what the person is asked
    bool under_review = false;  // an automated review is deciding it
};

// A missing or non-string member gives an empty string, which matches none of the event kinds
// compared against below.
std::string text_or_empty(const Value& v, std::string_view key) {
    const auto text = text_member(v, key);
    return text ? std::string(*text) : std::string();
}

// The event's time in ms: `recorded_at` (microseconds) when it is a
// non-negative integer.
std::optional<std::uint64_t> event_ms(const Value& line) {
    const Value* at = member(line, "recorded_at");
    // Only an unsigned integer counts, so a negative, fractional or text value gives nothing.
    // Integer division truncates: 1'700'000'000'123'456 microseconds becomes 1'700'000'000'123 ms.
    if (at == nullptr || !at->is_number() || at->num_kind() != pv::json::NumKind::U64) return std::nullopt;
    return at->as_u64() / 1000;
}

// "Allow <tool>: <arguments>?", or "Allow <tool>?" without arguments.
std::string approval_question(const Value& event) {
    const auto tool = text_member(event, "tool_name");
    // A missing tool name reads as "a tool", which gives "Allow a tool?".
    const std::string name = tool ? std::string(*tool) : "a tool";
    const auto args = text_member(event, "raw_args");
    // Empty arguments count as none, so the question then has no colon.
    if (args && !args->empty())
        return "Allow " + name + ": " + model::clip_chars(*args, kMuseArgsChars) + "?";
    return "Allow " + name + "?";
}

// The title: the first line of the first prompt, clipped.
std::optional<std::string> prompt_title(const Value& event) {
    const auto prompt = text_member(event, "prompt");
    if (!prompt) return std::nullopt;
    return model::clip_chars(first_line(*prompt), kMuseTitleChars);
}

// The title from the head of the log.
std::optional<std::string> head_title(const std::filesystem::path& path) {
    // Reads the log's first kMuseHeadBytes (256 KiB), as the head constant says. A line cut at
    // that end does not parse and is skipped.
    const std::optional<std::string> head = read_text_tail(path, false, kMuseHeadBytes);
    if (!head) return std::nullopt;
    JsonLines lines{*head};
    while (auto line = next_json_line(lines)) {
        auto header = muse_event_header(*line);
        // Only a "run" "started" event that carries a text prompt gives the title. A start without
        // a prompt lets the loop go on to the next one.
        if (!header || header->first != "run" || !member_is(header->second, "kind", "started")) continue;
        if (auto title = prompt_title(header->second)) return title;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> muse_sessions_dir() {
    // The logs lie in the home folder's ".local/share/muse/sessions", but which
    // of them a process writes is not looked up, so no log is named.
    return std::nullopt;
}

std::optional<std::pair<std::string, Value>> muse_event_header(const Value& line) {
    if (!member_is(line, "payload_type", "runtime.session")) return std::nullopt;
    // A line without "payload" is looked into as a null value. member then gives nullptr for both
    // "kind" and "event", so the header becomes ("", null) rather than nothing.
    static const Value kNull;
    const Value* payload = member(line, "payload");
    if (payload == nullptr) payload = &kNull;
    const Value* event = member(*payload, "event");
    return std::pair<std::string, Value>(text_or_empty(*payload, "kind"),
                                         event != nullptr ? *event : Value());
}

model::SessionStatus muse_session_status(const std::filesystem::path& path, std::uint64_t since_ms) {
    model::SessionStatus status;
    status.title = head_title(path);
    status.since = since_ms;
    // Reads the last kMuseTailBytes. The first line there may be cut, and next_json_line then
    // skips it.
    const std::optional<std::string> tail = read_text_tail(path, true, kMuseTailBytes);
    if (!tail) return status;

    // The state stays idle until a run event is seen. Events replay in log order, so the last one
    // of each kind decides.
    AgentState state = AgentState::Idle;
    std::optional<std::string> last_message;
    std::vector<PendingApproval> pending;
    JsonLines lines{*tail};
    while (auto line = next_json_line(lines)) {
        // The session id comes from the first "stream" member of kind "session" found in the tail;
        // later ones are ignored.
        if (!status.session_id) {
            const Value* stream = member(*line, "stream");
            if (stream != nullptr && member_is(*stream, "kind", "session")) {
                if (const auto id = text_member(*stream, "id")) status.session_id = std::string(*id);
            }
        }
        const auto header = muse_event_header(*line);
        if (!header) continue;
        const Value& event = header->second;
        const std::string kind = text_or_empty(event, "kind");
        if (header->first == "run") {
            if (kind == "started") {
                state = AgentState::Working;
                if (const auto ms = event_ms(*line)) status.since = *ms;
                // A new run drops the previous run's message, so a waiting state shows only this
                // run's answer.
                last_message.reset();
                // The head title is kept when it exists, so a prompt from the tail is used only
                // when the head gave none.
                if (!status.title) status.title = prompt_title(event);
            } else if (kind == "terminal") {
                // A finished run closes every approval still open, so none of them can turn the
                // state into needs_input.
                pending.clear();
                if (const auto ms = event_ms(*line)) status.since = *ms;
                state = AgentState::Waiting;
            } else if (kind == "assistant_message_committed") {
                const auto text = text_member(event, "text");
                // A commit without text clears the message rather than keeping an older one.
                last_message = text ? std::optional<std::string>(*text) : std::nullopt;
            }
        } else if (header->first == "approval") {
            const std::string action = text_or_empty(event, "pending_action_id");
            if (kind == "requested") {
                pending.push_back(PendingApproval{action, approval_question(event), false});
            } else if (kind == "decision_applied") {
                // A decision removes every entry with that action id, duplicates included.
                std::erase_if(pending, [&](const PendingApproval& p) { return p.action_id == action; });
            } else if (kind == "automated_review_started") {
                for (PendingApproval& p : pending)
                    if (p.action_id == action) p.under_review = true;
            } else if (kind == "automated_review_completed" && !member_is(event, "status", "approved")) {
                // A review that ends with any status but "approved" hands the approval back to the
                // person. An approved one stays under review until its decision_applied removes
                // it.
                for (PendingApproval& p : pending)
                    if (p.action_id == action) p.under_review = false;
            }
        }
    }

    // The first entry not under review decides; because entries are appended as they are
    // requested, it is the oldest one. It sets needs_input and its question, and it returns before
    // the run state is applied, so last_message stays empty.
    for (const PendingApproval& p : pending) {
        if (p.under_review) continue;
        status.state = AgentState::NeedsInput;
        status.question = p.question;
        status.question_kind = model::QuestionKind::Other;
        return status;
    }
    status.state = state;
    // The last message is shown only while waiting. For example, a run that started again after a
    // commit has reset the message, so it reports working without one.
    if (state == AgentState::Waiting && last_message)
        status.last_message = model::clip_chars(*last_message, kMuseLastMessageChars);
    return status;
}

std::vector<model::ChatMessage> muse_history(const std::filesystem::path& path) {
    using model::Role;
    std::vector<model::ChatMessage> turns;
    // History reads a tail of kHistoryTailBytes instead of the status's kMuseTailBytes.
    const std::optional<std::string> tail = read_text_tail(path, true, kHistoryTailBytes);
    if (!tail) return turns;
    JsonLines lines{*tail};
    while (auto line = next_json_line(lines)) {
        const auto header = muse_event_header(*line);
        if (!header || header->first != "run") continue;
        const Value& event = header->second;
        // The turn time stays absent when the event has no usable recorded_at or when the
        // formatted text is empty.
        std::optional<std::string> at;
        if (const auto ms = event_ms(*line)) {
            std::string text = model::format_epoch_ms(*ms);
            if (!text.empty()) at = std::move(text);
        }
        const std::string kind = text_or_empty(event, "kind");
        if (kind == "started") {
            if (const auto prompt = text_member(event, "prompt"))
                push_message(turns, Role::User, *prompt, at);
        } else if (kind == "assistant_message_committed") {
            if (const auto text = text_member(event, "text")) push_message(turns, Role::Agent, *text, at);
        } else if (kind == "assistant_tool_calls_committed") {
            push_tool_calls(turns, member(event, "tool_calls"), at);
        }
    }
    // Trims the list to its newest turns, 120 as the header states.
    keep_newest(turns);
    return turns;
}

}  // namespace readers
