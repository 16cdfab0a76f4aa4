// What a Claude Code transcript says about its session: working, waiting after
// an answer, or waiting on an open question (a plan to approve or a
// multiple-choice question), with the last message, the question, the prompt
// id an answer is delivered under, the title and the session id. Reads only
// the transcript's last 512 KiB, however long it grows. No state, no errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json/value.h"
#include "model/session_status.h"

namespace readers {

// Bytes read from the end of a transcript.
inline constexpr std::uint64_t kClaudeTailBytes = 524'288;
// The question shown for a plan that waits for approval.
inline constexpr std::string_view kPlanQuestion = "Its plan is ready. Start on it?";
// What an open prompt's id starts with, before the tool call's id.
inline constexpr std::string_view kPromptPrefix = "t-";
// How a user line that records an interrupted request begins.
inline constexpr std::string_view kInterruptedPrefix = "[Request interrupted";
// Characters kept of a plan and of a last message.
inline constexpr std::size_t kPlanChars = 20'000;
inline constexpr std::size_t kLastMessageChars = 2'000;

// The status of the transcript at `path`. `since` is `since_ms`, replaced by
// the last entry's timestamp when it parses. A transcript that cannot be read
// gives only that `since` (no state).
model::SessionStatus claude_transcript(const std::filesystem::path& path, std::uint64_t since_ms);

// The text of a message's `content`: a string is itself; of an array, the
// `text` strings of the parts of type "text", joined by line feeds (nothing
// when there is none); any other value gives nothing.
std::optional<std::string> message_text(const pv::json::Value& content);

}  // namespace readers
