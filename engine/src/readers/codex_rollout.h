// Codex rollout files: one JSON-lines log per Codex session, under
// ~/.codex/sessions/YYYY/MM/DD. The session id and title come from the head of
// the file, the state, its time and the agent's last message from its tail.
// No state, no errors: what cannot be read contributes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "model/session_status.h"

namespace readers {

// Bytes read from the start of a rollout for its session header.
inline constexpr std::uint64_t kCodexMetaBytes = 65'536;
// Bytes read from the start for the session id and title.
inline constexpr std::uint64_t kCodexHeadBytes = 131'072;
// Bytes read from the end for the state, its time and the last message.
inline constexpr std::uint64_t kCodexTailBytes = 524'288;
// Characters kept of a title and of a last message.
inline constexpr std::size_t kTitleChars = 80;
inline constexpr std::size_t kCodexLastMessageChars = 2'000;

// The first part text of a user message's `content` parts that is not injected
// instructions: a text that, after its leading white space, starts with "<" or
// "# AGENTS.md" is passed over, as are parts without a text. The text comes
// back untrimmed; one that is only white space counts.
std::optional<std::string> agents_md_text(const std::vector<pv::json::Value>& parts);

// The status of the rollout at `path`, `since` starting at `since_ms`:
// session id and title from its first 128 KiB; from its last 512 KiB the
// state (working from a turn's start, waiting after its end or interruption,
// idle for a small rollout without turns, unknown for a large one whose tail
// has none), the turn's time and the completed turn's last message. A tail
// that cannot be read leaves the state absent.
model::SessionStatus codex_rollout(const std::filesystem::path& path, std::uint64_t since_ms);

// The working folder that the rollout's session header (its first
// "session_meta" line within the first 64 KiB) names, or nothing.
std::optional<std::string> codex_session_meta(const std::filesystem::path& path);

}  // namespace readers
