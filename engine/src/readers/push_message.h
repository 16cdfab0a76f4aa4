// The turn appender that every history reader uses, and the rules shared by
// the Claude Code and Codex history readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/history.h"

namespace readers {

// Characters kept of one turn's text, before "…".
inline constexpr std::size_t kTurnChars = 8'000;
// Turns a history keeps: the newest ones.
inline constexpr std::size_t kMaxTurns = 120;
// Bytes read from the end of a transcript for its history (3 MiB).
inline constexpr std::uint64_t kHistoryTailBytes = 3'145'728;

// Appends a turn with `text` trimmed of white space at both ends and clipped
// to 8,000 characters, and `at` as given; a blank text appends nothing.
void push_message(std::vector<model::ChatMessage>& list, model::Role role, std::string_view text,
                  std::optional<std::string> at);

// Drops the oldest turns so that at most 120 are left.
void keep_newest(std::vector<model::ChatMessage>& list);

// Whether a user text was put there by the agent's own machinery (command
// echoes, reminders, project instructions): after its leading white space it
// starts with "<", "# AGENTS.md" or "Caveat:". Such texts are never shown.
bool is_injected(std::string_view text);

}  // namespace readers
