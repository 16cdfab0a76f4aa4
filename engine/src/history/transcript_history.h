// The chat histories of Claude Code transcripts and Codex rollout files: the
// newest 120 turns found in the file's last 3 MiB, oldest first. An unreadable
// file gives an empty list; lines and parts that do not fit add nothing.
#pragma once

#include <filesystem>
#include <vector>

#include "model/history.h"

namespace history {

// A Claude Code transcript: the person's texts (injected ones hidden), the
// agent's texts and one summary per tool call, each at its line's timestamp.
// Side-chain and meta lines are left out.
std::vector<model::ChatMessage> claude_lines(const std::filesystem::path& path);

// A Codex rollout: its "response_item" lines' user and assistant messages
// (injected user texts hidden) and one summary per function or custom tool call.
std::vector<model::ChatMessage> codex_lines(const std::filesystem::path& path);

}  // namespace history
