// The chat history of a pi or harness session file.
#include "readers/content_text.h"
#include "readers/json_lines.h"
#include "readers/pi_session.h"
#include "readers/push_message.h"
#include "readers/read_text_tail.h"
#include "readers/tool_call_summary.h"

namespace readers {

// Walks the file's last kHistoryTailBytes record by record and keeps only "message" records. A
// record's "timestamp" text becomes its turns' time as it stands, without reformatting.
std::vector<model::ChatMessage> pi_history(const std::filesystem::path& path) {
    using model::Role;
    using pv::json::Value;
    std::vector<model::ChatMessage> turns;
    const std::optional<std::string> tail = read_text_tail(path, true, kHistoryTailBytes);
    if (!tail) return turns;

    static const Value kNull;
    JsonLines lines{*tail};
    while (auto record = next_json_line(lines)) {
        if (!member_is(*record, "type", "message")) continue;
        const Value* message = member(*record, "message");
        if (message == nullptr) continue;
        const auto stamp = text_member(*record, "timestamp");
        const std::optional<std::string> at = stamp ? std::optional<std::string>(*stamp) : std::nullopt;
        const Value* content = member(*message, "content");

        if (member_is(*message, "role", "assistant")) {
            // An assistant message whose content is no array adds no content turns but can still
            // add its errorMessage below.
            if (content != nullptr && content->is_array()) {
                // Parts keep their order: each toolCall becomes one tool summary, and each text
                // part becomes an agent turn. Other part types are dropped.
                for (const Value& part : content->items()) {
                    if (member_is(part, "type", "toolCall")) {
                        const auto name = text_member(part, "name");
                        const Value* args = member(part, "arguments");
                        push_message(
                            turns, Role::Tool,
                            tool_call_summary(name ? *name : "tool", args != nullptr ? *args : kNull), at);
                    } else if (member_is(part, "type", "text")) {
                        if (const auto text = text_member(part, "text"))
                            push_message(turns, Role::Agent, *text, at);
                    }
                }
            }
            // An errorMessage text is added after the content as one more agent turn, so a failed
            // reply that also has text yields both.
            if (const auto error = text_member(*message, "errorMessage"))
                push_message(turns, Role::Agent, *error, at);
        } else if (member_is(*message, "role", "user")) {
            if (content == nullptr) continue;
            // content_text reduces the user content to one text. When it gives nothing, the
            // message adds no turn.
            if (const auto text = content_text(*content)) push_message(turns, Role::User, *text, at);
        }
    }
    // Trims the list to its newest turns.
    keep_newest(turns);
    return turns;
}

}  // namespace readers
