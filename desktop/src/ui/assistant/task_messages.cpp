/*
 * Chooses which chat messages an Ask task's card shows, without toolkit state. task_source picks
 * the followed chat or the task's transcript; shown_task_messages then drops a launch prompt that
 * opens it or, for a prompt sent to a running agent, keeps only what came after the newest user
 * message that marks the prompt going in. first_characters cuts the prompt to the prefix that
 * marks_prompt looks for.
 */
#include "ui/assistant/task_messages.h"

#include "common/utf8.h"
#include "model/time_text.h"
#include "ui/chat/strip_context.h"

namespace ui::assistant {

namespace {

constexpr std::size_t kPrefixCharacters = 60;
// A copy stamped at most two seconds before sent_at still counts.
constexpr double kSentSlackMs = 2000;
constexpr std::string_view kBusWord = "message on Vesmark Bus";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether a user message marks the prompt going in.
bool marks_prompt(const model::ChatMessage& m, std::string_view prefix, std::optional<double> threshold) {
    // An empty prompt gives an empty prefix, which every text contains.
    const bool has_prefix = contains(m.text, prefix);
    if (!m.at) return has_prefix;
    const std::optional<double> at = model::parse_rfc3339_ms(*m.at);
    // With both stamps readable, the bus word also marks it, but only when stamped late enough:
    // sent_at 10:00:05 gives 10:00:03, so 10:00:04 counts and 10:00:02 does not.
    if (at && threshold) return (has_prefix || contains(m.text, kBusWord)) && *at >= *threshold;
    return has_prefix;
}

}  // namespace

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        // Advances by each decoded character's byte count: "héllo" with count 2 gives "hé", three
        // bytes.
        const pv::Utf8Char c = pv::decode_utf8_at(text, pos);
        pos += c.size;
    }
    return text.substr(0, pos);
}

std::span<const model::ChatMessage> task_source(const model::TaskLink& task, const model::Agent* agent,
                                                const std::optional<model::Chat>& chat, bool follow) {
    if (follow && agent != nullptr && chat && chat->agent_id == agent->id && !chat->messages.empty())
        return chat->messages;
    return task.transcript;
}

std::vector<model::ChatMessage> shown_task_messages(const model::TaskLink& task,
                                                    std::span<const model::ChatMessage> messages) {
    if (!task.sent) {
        // For a launched task at most the first message is dropped, and only when it is the user's
        // prompt itself.
        std::size_t skip = 0;
        if (!messages.empty() && messages.front().role == model::Role::User &&
            pv::trim_white_space(chat::strip_context(messages.front().text)) == task.prompt)
            skip = 1;
        return {messages.begin() + static_cast<std::ptrdiff_t>(skip), messages.end()};
    }
    const std::string_view prefix = first_characters(pv::trim_white_space(task.prompt), kPrefixCharacters);
    std::optional<double> threshold;
    if (task.sent_at) {
        if (auto sent = model::parse_rfc3339_ms(*task.sent_at)) threshold = *sent - kSentSlackMs;
    }
    // Searched from the newest message back, so the last marking copy wins and only replies after
    // it are kept.
    for (std::size_t i = messages.size(); i-- > 0;) {
        const model::ChatMessage& m = messages[i];
        if (m.role == model::Role::User && marks_prompt(m, prefix, threshold))
            return {messages.begin() + static_cast<std::ptrdiff_t>(i + 1), messages.end()};
    }
    return {};
}

}  // namespace ui::assistant
