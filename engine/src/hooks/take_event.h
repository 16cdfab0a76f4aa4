// The `hook` command: Claude Code's hook settings and Codex's `notify` run it
// once per agent event, and it stores that event as its session's hook event
// file. It writes nothing on standard output; the caller reports a failure on
// standard error and ends with status 0 anyway, so the agent is never held up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace hooks {

// The most that a Claude Code hook input may hold. Real inputs are far smaller
// (a tool's input and the last message, clipped by the agent); a longer one is
// dropped whole rather than read without end.
inline constexpr std::size_t kMaxHookInput = std::size_t{32} << 20;

// Takes one event of agent `source`: "claude" reads the hook input from
// standard input (`json_arg` is ignored), "codex" takes the notification from
// `json_arg` (standard input is not read), after passing it on to the previous
// notify program.
//
// Errors: "unknown hook source {}", "codex notify passes JSON as an argument",
// "cannot read standard input" (with the system's error), "standard input is
// longer than 32 MiB; the event is dropped", "standard input is not UTF-8", the JSON reader's message, and
// those of store_event.
pv::Status take_event(std::string_view source, const std::optional<std::string>& json_arg);

}  // namespace hooks
