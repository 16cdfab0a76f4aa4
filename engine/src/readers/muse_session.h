// The muse agent's session logs: one JSON-lines log per session whose
// "runtime.session" lines carry the run and approval events. A log gives the
// state (with an open approval as a question), the title, the session id and
// the chat history. No state, no errors: what cannot be read gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json/value.h"
#include "model/history.h"
#include "model/session_status.h"

namespace readers {

// Bytes read from the start of a log for its title, and from its end for the
// state.
inline constexpr std::uint64_t kMuseHeadBytes = 262'144;
inline constexpr std::uint64_t kMuseTailBytes = 524'288;
// Characters kept of a title, of a question's arguments and of a last message.
inline constexpr std::size_t kMuseTitleChars = 80;
inline constexpr std::size_t kMuseArgsChars = 200;
inline constexpr std::size_t kMuseLastMessageChars = 2'000;

// The folder of muse's session logs. The engine does not look for a muse
// process's log in it: this gives nothing, so muse sessions get no status or
// history from their logs.
std::optional<std::filesystem::path> muse_sessions_dir();

// The event family ("run", "approval"; "" when missing) and the `event` value
// (null when missing) of a "runtime.session" line; nothing for other lines.
std::optional<std::pair<std::string, pv::json::Value>> muse_event_header(const pv::json::Value& line);

// The status of the log at `path`, `since` starting at `since_ms`: the title
// from the first prompt of its first 256 KiB; from its last 512 KiB the
// session id, the state of the last run (working after its start, waiting
// after its end with the agent's last message, idle without one) and the
// oldest approval still waiting for the person (needs_input, question
// "Allow <tool>: <arguments>?"). A tail that cannot be read leaves the state
// absent.
model::SessionStatus muse_session_status(const std::filesystem::path& path, std::uint64_t since_ms);

// The chat history of the log at `path`: from its last 3 MiB the prompts,
// the agent's messages and one summary per tool call, each at its event time;
// the newest 120 turns.
std::vector<model::ChatMessage> muse_history(const std::filesystem::path& path);

}  // namespace readers
