// Routine runs: one row of routine_runs per occurrence the engine took up.
// Admission writes the row, the launch record starts the session and stores
// its outcome, and the reconciliation settles runs from the launches and the
// result cards the card tools keep.
//
//   (none)    -> admitting | skipped     admission (skipped: a run is busy)
//   admitting -> running | unknown       launch record
//   admitting -> missed                  the scheduler, for late or impossible times
//   admitting -> unknown                 store open, after an engine stopped mid-admission
//   unknown   -> running                 reconciliation: the launch has a watched agent
//   unknown, running -> reported_done | partial | failed | closed
//                                        reconciliation: the launch ended
//   unknown   -> failed                  reconciliation: no launch row
//
// Threads: runs on the routines worker; each step takes the store lock on
// its own and no lock is held while a session starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "model/routine_draft.h"
#include "routines/store.h"

namespace routines {

// The stored state words of a run.
enum class RoutineRunState {
    admitting,
    unknown,
    running,
    reported_done,
    partial,
    failed,
    closed,
    missed,
    skipped
};
std::string_view as_str(RoutineRunState state);

inline constexpr std::string_view kRoutineGoneText = "This routine changed or was deleted";
inline constexpr std::string_view kBusyText =
    "A previous run is still running or unconfirmed; this run was skipped";
inline constexpr std::string_view kNoReceiptText =
    "The session started without a card receipt. Check it before starting another run.";
// Put between the task and the preferences in a run's first message.
inline constexpr std::string_view kLocalRoutineText =
    "\n\nThis is a local routine, confirmed by the person. Use Pyrvane cards for questions and results.\n"
    "Preferences (instructions, not enforced restrictions):\n";
// Longest run id, in bytes.
inline constexpr std::size_t kMaxRunIdBytes = 128;
// How long a run's session may take to prepare.
inline constexpr std::chrono::seconds kLaunchDeadline{120};

// Admits one occurrence of routine `routine` at `revision` under run id
// `run`: none when the run id or the occurrence already has a run, when a
// scheduled occurrence finds the routine paused, or when a busy run made
// this one `skipped`; the routine's draft when the run now stands in
// `admitting`.
pv::Result<std::optional<model::Draft>> admit_occurrence(RoutineStore& store, const std::string& routine,
                                                         std::int64_t revision, const std::string& occurrence,
                                                         const std::string& run, Instant now);

// The launch of a run for its draft: the task's inputs.
launch::LaunchTask launch_for(const model::Draft& draft, const std::string& run,
                              const std::optional<std::string>& toolkit);

// Starts the admitted run's session and records the outcome on the run. A
// failed launch is recorded, not returned; only the update's error is.
pv::Status record_launch(RoutineStore& store, const std::string& run, const model::Draft& draft);

// Brings `unknown` and `running` runs up to date with their launches.
pv::Status reconcile_runs(RoutineStore& store);

// Admits and launches a run by hand; the request id is the run id.
pv::Status run_now(RoutineStore& store, const std::string& id, std::int64_t revision,
                   const std::string& request_id);

}  // namespace routines
