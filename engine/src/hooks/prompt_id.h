// The identity of an open permission prompt, so that an answer typed later
// can be checked against the prompt that is open then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/value.h"

namespace hooks {

// 16 lower-case hex digits: the first 8 bytes of the SHA-256 of
// "<session id>|<tool name>|<tool input>|<at>", the session id empty when
// there is none, the name and input as compact JSON with sorted keys ("null"
// when missing) and `at` in decimal. `at` makes every request's id fresh.
std::string prompt_id(const std::optional<std::string>& session_id, const pv::json::Value* tool_name,
                      const pv::json::Value* tool_input, std::uint64_t at);

}  // namespace hooks
