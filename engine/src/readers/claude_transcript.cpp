/*
 * Reads the tail of a Claude Code transcript line by line and folds it into a SessionStatus.
 * claude_transcript walks each user and assistant entry that is neither sidechain nor meta,
 * keeping the newest title and session id seen on any line, the last such entry, and the agent's
 * latest text since the person last typed; a tool result does not count as the person speaking.
 * After the walk the last entry alone decides the state, in order: an open question, a user turn
 * (working, or waiting after an interruption), an assistant turn that calls a tool (working), else
 * waiting with the remembered text.
 */
#include "readers/claude_transcript.h"

#include "model/time.h"
#include "readers/json_lines.h"
#include "readers/questions.h"
#include "readers/read_text_tail.h"

namespace readers {

namespace {

using model::AgentState;
using model::SessionStatus;
using pv::json::Value;

// The `content` of a line's `message`, or nullptr.
const Value* content_of(const Value& line) {
    const Value* message = member(line, "message");
    return message == nullptr ? nullptr : member(*message, "content");
}

// Whether `content` is an array with a part of the given type.
bool has_part(const Value* content, std::string_view type) {
    // String content has no parts, so it never counts as having a part of any type.
    if (content == nullptr || !content->is_array()) return false;
    for (const Value& part : content->items()) {
        if (member_is(part, "type", type)) return true;
    }
    return false;
}

// The open question of the last entry's last tool call, filled into `status`;
// false when that call asks nothing.
bool open_question(const Value& entry, SessionStatus& status) {
    if (!member_is(entry, "type", "assistant")) return false;
    const Value* content = content_of(entry);
    if (content == nullptr || !content->is_array()) return false;

    const Value* call = nullptr;
    // Scanning from the end finds only the last tool_use part, so an earlier question in the same
    // entry is ignored when another call follows it.
    for (auto it = content->items().rbegin(); it != content->items().rend(); ++it) {
        if (member_is(*it, "type", "tool_use")) {
            call = &*it;
            break;
        }
    }
    // Without both an id and a name there is no prompt id to answer under, so the call counts as
    // asking nothing.
    if (call == nullptr) return false;
    const auto id = text_member(*call, "id");
    if (!id) return false;
    const auto name = text_member(*call, "name");
    if (!name) return false;

    // A call without input is read against a null value, so the lookups below always have a value
    // to read instead of a null pointer.
    static const Value kNull;
    const Value* input = member(*call, "input");
    if (input == nullptr) input = &kNull;

    if (*name == "ExitPlanMode") {
        status.question = std::string(kPlanQuestion);
        status.question_kind = model::QuestionKind::Plan;
        // A plan call without a plan text still opens the question; only question_detail stays
        // unset.
        if (const auto plan = text_member(*input, "plan")) {
            status.question_detail = model::clip_chars(*plan, kPlanChars);
        }
    } else if (*name == "AskUserQuestion") {
        auto questions = read_questions(*input);
        // Nothing has been written to status on this branch yet, so returning false leaves it as
        // it was.
        if (!questions) return false;
        status.question = join_texts(*questions);
        status.question_kind = model::QuestionKind::Choice;
        status.choices = model::Choices{std::move(*questions), std::nullopt};
    } else {
        return false;
    }
    // For example a call id "abc" gives the prompt id "t-abc".
    status.prompt_id = std::string(kPromptPrefix) + std::string(*id);
    status.state = AgentState::NeedsInput;
    return true;
}

}  // namespace

std::optional<std::string> message_text(const pv::json::Value& content) {
    // A string content is returned as it is, even when empty.
    if (content.is_string()) return content.as_string();
    if (!content.is_array()) return std::nullopt;
    std::optional<std::string> joined;
    for (const auto& part : content.items()) {
        if (!member_is(part, "type", "text")) continue;
        const auto text = text_member(part, "text");
        if (!text) continue;
        // For example parts text "a", an image, then text "b" give "a\nb"; a part whose type is
        // not "text", including one with no type, is skipped.
        if (joined) {
            *joined += '\n';
            *joined += *text;
        } else {
            joined.emplace(*text);
        }
    }
    // An array without usable text parts gives nothing, even when it is not empty.
    return joined;
}

SessionStatus claude_transcript(const std::filesystem::path& path, std::uint64_t since_ms) {
    SessionStatus status;
    status.since = since_ms;
    // An unreadable transcript returns with only since set and the state left absent.
    const auto text = read_text_tail(path, true, kClaudeTailBytes);
    if (!text) return status;

    std::optional<Value> last;              // the last user or assistant entry
    std::optional<std::string> remembered;  // the agent's latest text since the person last spoke
    JsonLines lines{*text};
    while (auto line = next_json_line(lines)) {
        // Title and session id come from any line, including those skipped below, and the latest
        // wins.
        if (const auto title = text_member(*line, "aiTitle")) status.title = std::string(*title);
        if (const auto id = text_member(*line, "sessionId")) status.session_id = std::string(*id);

        const bool user = member_is(*line, "type", "user");
        if (!user && !member_is(*line, "type", "assistant")) continue;
        // Sidechain and meta entries neither change the remembered text nor become the last entry.
        if (is_true(*line, "isSidechain") || is_true(*line, "isMeta")) continue;

        const Value* content = content_of(*line);
        if (user) {
            // A user line carrying a tool result is the agent's own tool output, so the remembered
            // text survives it; any other user line is the person speaking and clears it.
            if (!has_part(content, "tool_result")) remembered.reset();
        } else if (content != nullptr) {
            // An assistant entry with no text, such as one holding only tool calls, keeps the text
            // remembered from earlier.
            if (auto said = message_text(*content)) remembered = std::move(said);
        }
        last = std::move(*line);
    }

    // No qualifying entry in the tail means the session is idle.
    if (!last) {
        status.state = AgentState::Idle;
        return status;
    }
    // A timestamp that is missing or does not parse keeps since at since_ms.
    if (const auto at = text_member(*last, "timestamp")) {
        if (const auto ms = model::parse_epoch_ms(*at)) status.since = *ms;
    }
    // open_question has already set state, question and prompt id, and since is final here.
    if (open_question(*last, status)) return status;

    const Value* content = content_of(*last);
    if (member_is(*last, "type", "user")) {
        status.state = AgentState::Working;
        // A user line with a tool result means the agent is still running tools; a typed prompt
        // also means working, unless its text records an interruption.
        if (!has_part(content, "tool_result") && content != nullptr) {
            const auto said = message_text(*content);
            // For example "[Request interrupted by user]" starts with the prefix, so the agent is
            // waiting.
            if (said && said->size() >= kInterruptedPrefix.size() && said->starts_with(kInterruptedPrefix)) {
                status.state = AgentState::Waiting;
            }
        }
        return status;
    }
    // A stop reason of tool_use or a tool_use part means the agent is mid-turn calling a tool.
    const Value* message = member(*last, "message");
    if ((message != nullptr && member_is(*message, "stop_reason", "tool_use")) ||
        has_part(content, "tool_use")) {
        status.state = AgentState::Working;
        return status;
    }
    // A finished assistant turn waits; when it had no text, the message shown is the last text
    // from an earlier entry since the person spoke.
    status.state = AgentState::Waiting;
    if (remembered) status.last_message = model::clip_chars(*remembered, kLastMessageChars);
    return status;
}

}  // namespace readers
