/*
 * Adds clipped history turns, cuts a history down to its newest turns, and spots user texts that
 * the agent itself put there.
 */
#include "readers/push_message.h"

#include "model/time.h"

namespace readers {

void push_message(std::vector<model::ChatMessage>& list, model::Role role, std::string_view text,
                  std::optional<std::string> at) {
    std::string clipped = model::clip_chars(text, kTurnChars);  // trims first: blank gives ""
    if (clipped.empty()) return;
    list.push_back(model::ChatMessage{role, std::move(clipped), std::move(at)});
}

void keep_newest(std::vector<model::ChatMessage>& list) {
    if (list.size() <= kMaxTurns) return;
    // With 130 turns the first 10 are erased and the last 120 stay; the cast is needed because
    // iterator arithmetic is signed.
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxTurns));
}

bool is_injected(std::string_view text) {
    const std::string_view rest = model::trim_start_white_space(text);
    return rest.starts_with("<") || rest.starts_with("# AGENTS.md") || rest.starts_with("Caveat:");
}

}  // namespace readers
