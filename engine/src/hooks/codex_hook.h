// One Codex notification (the JSON text Codex passes its `notify` program as
// the last argument) as the hook event to store, and the passing on of the
// notification to the notify program Codex had before ours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "model/hook_event.h"

namespace hooks {

// The event for a parsed notification: waiting for the type
// "agent-turn-complete", unknown for any other or none; the thread id as
// session id, the working folder, and the last assistant message clipped to
// 2000 characters, each when it is a text.
model::HookEvent codex_event(const pv::json::Value& notification, const std::vector<std::uint32_t>& ancestors,
                             std::uint64_t at);

// The previous notify program with its arguments, from
// codex-notify-previous.json in the support folder (a JSON array of texts);
// none when the file is missing, unreadable, not such an array, or empty.
std::optional<std::vector<std::string>> previous_notify(const std::filesystem::path& support);

// Starts the previous notify program, if there is one, with `json_arg` as its
// last argument, detached: it is not waited for and may outlive us. A failure
// to start it is ignored.
void pass_to_previous_notify(const std::filesystem::path& support, const std::string& json_arg);

}  // namespace hooks
