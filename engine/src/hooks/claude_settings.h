// The engine's entries in Claude Code's settings.json. Only the `hooks`
// member is touched: an object keyed by event name, each event an array of
// groups, each group an object whose `hooks` member is an array of hook
// objects with a `command` text.
//
// An engine entry is a hook object whose command contains both
// "pyrvane-engine" and " hook ", so entries written with any earlier engine
// path are recognised too.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "common/result.h"

namespace hooks {

// The Claude Code events the engine's command is registered for, in the
// order of the status test and the install message.
inline constexpr std::array<std::string_view, 6> kHookEvents = {
    "PermissionRequest", "Notification", "Stop", "UserPromptSubmit", "PostToolUse", "PostToolUseFailure",
};

// Whether a hook object is an engine entry.
bool is_engine_command(const pv::json::Sorted& hook);

// Whether the event holds at least one engine entry in some group's `hooks`
// array of `settings`.
bool is_engine_hook_entry(const pv::json::Sorted& settings, std::string_view event);

// Deletes every engine entry of every event (not only the six), then every
// group left with an empty `hooks` array and every event left with an empty
// array; gives the number of hook objects deleted. Settings without a `hooks`
// object are left as they are (0).
std::size_t remove_engine_entries(pv::json::Sorted& settings);

// The command Claude Code runs through the shell: the engine path in double
// quotes, with '"', '\', '$' and '`' escaped for a POSIX shell, then
// " hook claude".
std::string claude_hook_command(const std::filesystem::path& engine);

// Appends to each event of kHookEvents one group holding one hook object
// {type "command", command, timeout 5}, creating `hooks` and the events'
// arrays when missing. Errors: "settings.hooks is not an object", "hook list
// is not an array" (the settings may then be half changed; callers drop them).
pv::Status add_engine_groups(pv::json::Sorted& settings, const std::string& command);

// The settings as their file holds them: two-space indentation, keys in
// ascending byte order at every level, a final line break.
std::string settings_text(const pv::json::Sorted& settings);

}  // namespace hooks
