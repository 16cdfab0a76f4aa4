// The chat history of one agent of the scanner's last scan: its transcript
// or session log found from what that scan recorded, read by the reader of
// the agent's kind, and kept per agent id in the scanner so that an
// unchanged file is not read again.
//
// Threads: runs on the thread that owns the scanner, between two scans.
#pragma once

#include <optional>
#include <vector>

#include "model/agent.h"
#include "model/history.h"
#include "procs/scanner.h"

namespace history {

// The history of `agent`. Nothing when the agent has no history: its kind
// has no reader, or its transcript could not be told apart from another
// agent's (match ambiguous, unless a desktop app runs the session). An empty
// list when the kind has a reader but no file was found or it could not be
// read.
std::optional<std::vector<model::ChatMessage>> agent_history(procs::Scanner& scanner,
                                                             const model::Agent& agent);

}  // namespace history
