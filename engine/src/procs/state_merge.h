// Which source's state an agent process shows: the transcript's (T) or that
// of the newest hook event the agent sent (H), and how Claude Code's live
// file then adjusts it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/claude_live.h"
#include "model/enums.h"
#include "model/hook_event.h"
#include "model/session_status.h"

namespace procs {

// A transcript state wins over a hook event's only when it is this much later.
inline constexpr std::uint64_t kHookGraceMs = 1'500;

struct MergedStatus {
    model::SessionStatus status;                           // empty when neither source says anything
    model::StateSource source = model::StateSource::None;  // where the state came from
};

// The hook event that belongs to process `pid` of `kind`: of the events whose
// source is the kind's word and whose ancestors hold the pid, the one with the
// greatest `at`, the later listed on equal times. Nullptr when none matches.
const model::HookEvent* matching_hook_event(const std::vector<model::HookEvent>& events,
                                            model::AgentKind kind, std::uint32_t pid);

// Merges the transcript status and the hook status. With both, the transcript
// wins only when its `since` lies more than kHookGraceMs after the hook's;
// otherwise the hook wins and takes from the transcript its title, its
// session id when the hook has none, its last message when the hook waits
// without one, and its whole question when the hook needs input, the
// transcript has a prompt id and the two question kinds differ.
MergedStatus merge_status(const std::optional<model::SessionStatus>& transcript,
                          const std::optional<model::SessionStatus>& hook);

// Applies a live file's `status` to a merged status. Left alone: a needs_input
// state from a hook event or with a prompt id, and every status but "busy"
// and "idle". "busy" makes a state that is not working working, clears the
// question and its kind, and takes `statusUpdatedAt` as the time; "idle"
// turns working into waiting (with a last message) or idle (without), with
// the same time.
void apply_live_status(model::SessionStatus& merged, model::StateSource source,
                       const model::ClaudeLive& live);

}  // namespace procs
