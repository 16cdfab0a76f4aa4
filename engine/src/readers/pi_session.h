// Session files of the pi coding agent and of the maker's harness (agent kind
// vesmark): one JSON-lines file per session in a folder per working folder,
// under the agent folder's "sessions". Both write the same records, so one
// reader serves both, told apart by the harness flag. The session id and the
// title come from the head of a file, the state from its tail, the history
// from a larger tail. No state, no errors: what cannot be read gives nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/history.h"
#include "model/session_status.h"
#include "readers/session_files.h"

namespace readers {

// Bytes read from the start of a session file for its id and title.
inline constexpr std::uint64_t kPiHeadBytes = 131'072;
// Bytes read from its end for the state and the last message.
inline constexpr std::uint64_t kPiTailBytes = 524'288;
// Characters kept of a title taken from a message, and of a last message.
inline constexpr std::size_t kPiTitleChars = 80;
inline constexpr std::size_t kPiLastMessageChars = 2'000;

// The agent folder: PI_CODING_AGENT_DIR, else the home folder's ".pi/agent";
// with `harness` VESMARK_CODING_AGENT_DIR, else ".vesmark/agent".
std::filesystem::path pi_agent_dir(bool harness);

// The name of a working folder's session folder: the leading "/" removed,
// every "/", "\" and ":" turned into "-", and "--" put on both sides
// ("/home/u/proj" gives "--home-u-proj--").
std::string pi_session_folder_name(std::string_view folder);

// The newest session file of the working folder `cwd` that is not older than
// 60 seconds before the agent's start (`start_s`, whole Unix seconds; below
// 60 means no bound), with its modification time. Nothing when the session
// folder cannot be listed or holds no such file.
std::optional<SessionFile> latest_pi_session(std::string_view cwd, std::uint64_t start_s, bool harness);

// The status of the session file at `path`, `since` starting at `since_ms`:
// session id and title from its first 128 KiB; a stored session name from its
// last 512 KiB replaces the title, and the last message record there decides
// the state (idle without one; working while the agent calls tools or the
// last message is not the agent's; else waiting with the agent's text or
// error). A tail that cannot be read leaves the state absent.
model::SessionStatus pi_session_status(const std::filesystem::path& path, std::uint64_t since_ms);

// The chat history of the session file at `path`: from its last 3 MiB, the
// person's texts, the agent's texts and errors, and one summary per tool
// call, each at its record's timestamp text; the newest 120 turns.
std::vector<model::ChatMessage> pi_history(const std::filesystem::path& path);

}  // namespace readers
