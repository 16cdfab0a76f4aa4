// Putting a line or a single key into a watched agent's terminal by its
// route. The foreground check comes first; a route that cannot be typed into
// is refused at once, without starting any program.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "launch/typing_error.h"
#include "model/agent.h"
#include "model/request_checks.h"

namespace launch {

// Types the text, every line end made a space, and presses Enter.
TypingStatus type_text(const model::Agent& agent, std::string_view text);

// Presses one key, no Enter.
TypingStatus press_key(const model::Agent& agent, const model::Key& key);

// Presses the keys in order, kKeyGap before every key but the first. The
// first key's failure is returned as it came; a later one becomes the
// uncertain "only some keys went in (<its error with every cause>)".
TypingStatus press_keys(const model::Agent& agent, std::span<const model::Key> keys);

constexpr auto kKeyGap = std::chrono::milliseconds(40);

// The text typed for a line: every "\n" and every "\r" becomes a space.
std::string one_line(std::string_view text);

}  // namespace launch
