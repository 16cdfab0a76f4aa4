// Gemini CLI's chat files: per project a folder of JSON-lines chats that are
// written record by record and may replace or cut back their own message
// list. A chat is replayed into its message list, from which come the state,
// the title and the history. No state, no errors: what cannot be read gives
// nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "model/history.h"
#include "model/session_status.h"
#include "readers/session_files.h"

namespace readers {

// Bytes of a chat file replayed (16 MiB from its start).
inline constexpr std::uint64_t kGeminiChatBytes = 16'777'216;
// Bytes read from the start of a chat file for its session id.
inline constexpr std::uint64_t kGeminiIdBytes = 4'096;
// Bytes of "projects.json" and of a ".project_root" read at most.
inline constexpr std::uint64_t kGeminiProjectsBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kGeminiRootBytes = 65'536;
// Characters kept of a title and of a last message.
inline constexpr std::size_t kGeminiTitleChars = 80;
inline constexpr std::size_t kGeminiLastMessageChars = 2'000;

// The Gemini home: GEMINI_CLI_HOME (the folder that holds ".gemini"), else
// the home folder, with ".gemini" appended.
std::filesystem::path gemini_home();

// The newest chat file of the working folder `cwd` written no earlier than 60
// seconds before the agent's start (`start_s`, whole Unix seconds; below 60
// means no bound). The project folder is the one "projects.json" names for
// the folder, else the first folder of "tmp" whose ".project_root" holds the
// folder text. Nothing when no project or chat file is found.
std::optional<SessionFile> latest_gemini_chat(std::string_view cwd, std::uint64_t start_s);

// The message list of the chat file at `path`, replayed from its first
// 16 MiB: a record with "$set" replaces the list by its "messages" array, one
// with a text "$rewindTo" drops that message and all after it, one with a
// text "id" and a "type" replaces the message of that id or is appended.
// An unreadable file gives an empty list.
std::vector<pv::json::Value> gemini_chat_lines(const std::filesystem::path& path);

// The status of the chat file at `path`, `since` starting at `since_ms`: the
// title from the first prompt, the session id from the first line, and the
// state from the last prompt or answer (idle when there is none).
model::SessionStatus gemini_session_status(const std::filesystem::path& path, std::uint64_t since_ms);

// The chat history of the chat file at `path`: prompts, answers with one
// summary per tool call, and errors, each at its message's timestamp text;
// the newest 120 turns.
std::vector<model::ChatMessage> gemini_history(const std::filesystem::path& path);

}  // namespace readers
