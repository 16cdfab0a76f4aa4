/*
 * Turns the tail of a Claude Code transcript or a Codex rollout file into chat messages. Each
 * reader reads the last kHistoryTailBytes of the file and walks it one JSON line at a time with
 * next_json_line. It keeps only the line types that carry turns and appends messages through
 * push_message, stamped with the line's timestamp. keep_newest is applied once, after the last
 * line. The helpers in the unnamed namespace give missing members a default, so a malformed line
 * or part adds nothing instead of failing the read.
 */
#include "history/transcript_history.h"

#include <optional>
#include <string>

#include "readers/json_lines.h"
#include "readers/push_message.h"
#include "readers/read_text_tail.h"
#include "readers/tool_call_summary.h"

namespace history {

namespace {

using model::ChatMessage;
using model::Role;
using pv::json::Value;
using readers::member;
using readers::member_is;
using readers::text_member;

// The line's `timestamp` when it is a text.
std::optional<std::string> time_of(const Value& line) {
    // The text is copied into an owned string, so every message pushed from the line can keep the
    // same timestamp.
    const auto at = text_member(line, "timestamp");
    return at ? std::optional<std::string>(*at) : std::nullopt;
}

// A member that may be missing, as null.
const Value& or_null(const Value* v) {
    // One static null stands in for every missing member. tool_call_summary can then always take a
    // reference, and that reference stays valid for the whole program.
    static const Value kNull;
    return v == nullptr ? kNull : *v;
}

// The tool name of a call, "tool" when it has none.
std::string_view tool_name(const Value& call) { return text_member(call, "name").value_or("tool"); }

// Appends one message per part of a content array. On the user side only "text" parts count, and
// injected ones are dropped, so a user's tool_use part adds nothing. On the assistant side a
// "tool_use" part becomes a Tool summary of its name and input, and a "text" part becomes an Agent
// message. Any other part type adds nothing.
void claude_parts(std::vector<ChatMessage>& list, bool user, const std::vector<Value>& parts,
                  const std::optional<std::string>& at) {
    for (const Value& part : parts) {
        const auto type = text_member(part, "type");
        if (!type) continue;
        // A part without a text member gives an empty text.
        const std::string_view text = text_member(part, "text").value_or("");
        if (user) {
            if (*type == "text" && !readers::is_injected(text))
                readers::push_message(list, Role::User, text, at);
        } else if (*type == "tool_use") {
            readers::push_message(list, Role::Tool,
                                  readers::tool_call_summary(tool_name(part), or_null(member(part, "input"))),
                                  at);
        } else if (*type == "text") {
            readers::push_message(list, Role::Agent, text, at);
        }
    }
}

}  // namespace

std::vector<ChatMessage> claude_lines(const std::filesystem::path& path) {
    std::vector<ChatMessage> list;
    // A missing or unreadable file gives an empty list, not an error.
    const auto text = readers::read_text_tail(path, true, readers::kHistoryTailBytes);
    if (!text) return list;
    readers::JsonLines lines{*text};
    while (auto line = readers::next_json_line(lines)) {
        // Only "user" and "assistant" lines carry turns; every other line type is skipped.
        const bool user = member_is(*line, "type", "user");
        if (!user && !member_is(*line, "type", "assistant")) continue;
        if (readers::is_true(*line, "isSidechain") || readers::is_true(*line, "isMeta")) continue;
        const auto at = time_of(*line);
        const Value* message = member(*line, "message");
        const Value* content = message == nullptr ? nullptr : member(*message, "content");
        if (content == nullptr) continue;
        // A string content is treated like a single text part, under the same injected-text rule
        // for the user.
        if (content->is_string()) {
            // A plain text stands for one part of type "text".
            if (!user) {
                readers::push_message(list, Role::Agent, content->as_string(), at);
            } else if (!readers::is_injected(content->as_string())) {
                readers::push_message(list, Role::User, content->as_string(), at);
            }
        } else if (content->is_array()) {
            claude_parts(list, user, content->items(), at);
        }
    }
    // Lines are taken in file order, so the list is oldest first when it is trimmed.
    readers::keep_newest(list);
    return list;
}

std::vector<ChatMessage> codex_lines(const std::filesystem::path& path) {
    std::vector<ChatMessage> list;
    const auto text = readers::read_text_tail(path, true, readers::kHistoryTailBytes);
    if (!text) return list;
    readers::JsonLines lines{*text};
    while (auto line = readers::next_json_line(lines)) {
        // Only response_item lines carry turns, and their payload holds the item.
        if (!member_is(*line, "type", "response_item")) continue;
        const auto at = time_of(*line);
        const Value* item = member(*line, "payload");
        if (item == nullptr) continue;
        const auto type = text_member(*item, "type");
        if (!type) continue;

        if (*type == "function_call" || *type == "custom_tool_call") {
            const Value* input = member(*item, "arguments");
            // arguments is preferred; input is used when arguments is missing or null, as in a
            // custom tool call that has only input.
            if (input == nullptr || input->is_null()) input = member(*item, "input");
            readers::push_message(list, Role::Tool,
                                  readers::tool_call_summary(tool_name(*item), or_null(input)), at);
        } else if (*type == "message") {
            // Messages with any role other than user or assistant are skipped.
            const bool user = member_is(*item, "role", "user");
            if (!user && !member_is(*item, "role", "assistant")) continue;
            const Value* content = member(*item, "content");
            if (content == nullptr || !content->is_array()) continue;
            for (const Value& part : content->items()) {
                // Each part of the content becomes its own message; a part without text gives an
                // empty one.
                const std::string_view said = text_member(part, "text").value_or("");
                if (user && readers::is_injected(said)) continue;
                readers::push_message(list, user ? Role::User : Role::Agent, said, at);
            }
        }
    }
    readers::keep_newest(list);
    return list;
}

}  // namespace history
