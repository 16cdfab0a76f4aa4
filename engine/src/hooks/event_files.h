// What the serving engine takes from the hook event files: the live events
// (stale ones are removed on the way), an event as a session status, and the
// open prompt of an agent process.
//
// None of these fails: a folder that cannot be listed gives no events, and a
// file that does not read is skipped and left where it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/hook_event.h"
#include "model/session_status.h"

namespace hooks {

// An event is stale once its `at` lies more than this before now.
inline constexpr std::uint64_t kStaleAfterMs = 86'400'000;  // 24 hours

// The events of the files named "*.json" in the events folder (or `dir`), in
// the folder's listing order, at `now_ms` (the clock by default). A file whose
// event is stale is deleted (a failure to delete is ignored) and not listed.
std::vector<model::HookEvent> event_files();
std::vector<model::HookEvent> event_files(const std::filesystem::path& dir, std::uint64_t now_ms);

// What the event says of its session: state, since (its `at`), last message,
// question with its kind, detail, prompt id and choices, and the session id,
// unchanged; no title.
model::SessionStatus event_status(const model::HookEvent& event);

// The prompt id of the open question of the agent process `pid`: of the live
// events whose ancestors hold `pid`, the newest (the one listed later of equal
// times) counts, and only when it needs input with a permission, choice or
// plan question. None otherwise, and when that event has no prompt id.
std::optional<std::string> open_prompt_for_pid(std::uint32_t pid);
std::optional<std::string> open_prompt_for_pid(const std::vector<model::HookEvent>& live, std::uint32_t pid);

}  // namespace hooks
