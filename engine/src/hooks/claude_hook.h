// One Claude Code hook input (the JSON object its hook settings hand the
// `hook claude` command) as the hook event to store, by the rule of its
// `hook_event_name`. Pure: the process facts come in as arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "model/hook_event.h"

namespace hooks {

inline constexpr std::size_t kLastMessageChars = 2000;  // characters kept of an agent's last message
inline constexpr std::string_view kPlanQuestion = "Its plan is ready. Start on it?";
inline constexpr std::string_view kFallbackQuestion = "Claude is asking you something";

// The stored event of the session that `fresh` (the event being built, with
// its source, session id and ancestors) belongs to, or none. Asked only by
// the rule of a permission notification.
using StoredEvent = std::function<std::optional<model::HookEvent>(const model::HookEvent& fresh)>;

// The event for `input` (a value that is no object has no members), taken
// `at` ms since the epoch by a hook process with these ancestors; none when
// the rule says no event (a notification type not listed, or a permission
// notification for a permission request already stored). A member that should
// be a text and is not counts as missing.
std::optional<model::HookEvent> claude_event(const pv::json::Value& input,
                                             const std::vector<std::uint32_t>& ancestors, std::uint64_t at,
                                             const StoredEvent& stored);

}  // namespace hooks
