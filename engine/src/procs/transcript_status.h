// The state an agent process has written down itself: for each kind, which
// transcript or session file belongs to the process (named through a session
// id, kept from an earlier scan, or guessed as the newest file of its working
// folder that is not older than the process), what it says, and how sure the
// finding is.
#pragma once

#include <optional>
#include <vector>

#include "model/claude_live.h"
#include "model/enums.h"
#include "model/hook_event.h"
#include "model/session_status.h"
#include "procs/process_tree.h"
#include "procs/scanner.h"

namespace procs {

struct TranscriptFinding {
    std::optional<model::SessionStatus> status;             // what the file says; none without one
    model::SessionMatch match = model::SessionMatch::None;  // exact, guessed or none
};

// The finding for agent process `entry` (its cwd filled by the scan) of
// `kind`, with its matching hook event and (claude) its live file, either
// possibly null. Reads and updates the scanner's bindings and status cache.
// A kind whose files this system does not read gives no status.
TranscriptFinding transcript_status(Scanner& scanner, const ProcEntry& entry, model::AgentKind kind,
                                    const model::HookEvent* hook, const model::ClaudeLive* live);

// The hook event of Codex process `entry`: of the Codex events whose
// ancestry holds the process, the newest whose thread has a rollout file.
// Codex also reports the turns of helper threads that keep no rollout (the
// one that writes a session's title runs right after the first turn, in the
// same folder), and those must not stand for the session. The newest
// matching event when no thread has a rollout; null when none matches.
const model::HookEvent* codex_hook_event(Scanner& scanner, const ProcEntry& entry,
                                         const std::vector<model::HookEvent>& events);

}  // namespace procs
