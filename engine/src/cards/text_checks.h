// The checks every card text passes before it is stored: the texts an agent
// sends with a card operation and the answer the person types into a card.
// Each check trims Unicode White_Space from both ends, bounds the length in
// characters (Unicode scalar values, not bytes) and refuses control
// characters. Failures are the sentences the agent or the person reads; the
// field's label starts each of them.
//
// All functions are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cards {

// Removes Unicode White_Space (spaces, tabs, line breaks, no-break and
// ideographic spaces, ...) from both ends; inner white space stays.
std::string_view trim_white_space(std::string_view text);

// Characters in a UTF-8 text. A byte that starts no well-formed sequence
// counts as one character.
std::size_t count_chars(std::string_view text);

// Whether the text holds a control character: U+0000 to U+001F other than tab
// and line feed, or U+007F to U+009F.
bool has_control_chars(std::string_view text);

// The trimmed text, which may be empty. Fails with "{label} is too long (at
// most {limit} characters)" when it has more than `limit` characters, else
// with "{label} has control characters". Length is tested first.
pv::Result<std::string> check_text(std::string_view label, std::string_view text, std::size_t limit);

// As check_text; an empty trimmed text fails with "{label} is empty".
pv::Result<std::string> check_required_text(std::string_view label, std::string_view text, std::size_t limit);

// An ask card's details: absent stays absent; present, check_text with label
// "details" and limit 4000, an empty result counting as absent.
pv::Result<std::optional<std::string>> check_details(const std::optional<std::string>& text);

// A hand-off's reason in one sentence: as check_details with label "why" and
// limit 600.
pv::Result<std::optional<std::string>> check_why(const std::optional<std::string>& text);

// The text itself, untrimmed, when something other than white space remains
// after trimming; none for an absent, empty or all-blank text.
std::optional<std::string> non_blank(const std::optional<std::string>& text);

}  // namespace cards
