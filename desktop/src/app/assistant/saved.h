// Ask Pyrvane's saved conversations on disk: loading ask-pyrvane.json at
// start-up, with a damaged file copied aside (0600, byte for byte, as
// ask-pyrvane-unreadable-<ms>.json beside it) and the loss reported on
// standard error, and filing one conversation into the list in memory.
//
// Threads: the UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/ask/ask.h"

namespace assistant {

inline constexpr std::size_t kSavedConversations = 50;

// What a load found and the lines it has for standard error (each ending in
// a line feed).
struct LoadedConversations {
    std::vector<model::Conversation> conversations;
    std::vector<std::string> lines;
};

// The conversations of the file; a missing or unreadable file gives none
// and no line. `now_ms` names the copy of a damaged file.
LoadedConversations read_conversations(const std::filesystem::path& path, double now_ms);

// The same at the current time, with the lines written to standard error.
std::vector<model::Conversation> load_conversations(const std::filesystem::path& path);

// Puts the conversation at the front of the list, dropping an older entry
// with its id and keeping at most kSavedConversations.
void store_conversation(std::vector<model::Conversation>& list, model::Conversation conversation);

}  // namespace assistant
