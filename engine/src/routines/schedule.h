// The routine scheduler: one tick reconciles earlier runs, walks the enabled
// routines, admits and launches each occurrence that fell since the last
// tick (within 90 s), records older ones and impossible local times as
// missed, and stores its own time as the scheduler clock.
//
// Windows and look-back: a routine's window is (later of the last tick and
// its last change, now]; only local dates from 30 days before today are
// examined. Occurrence keys name the local date and the configured time
// ("2025-03-30 02:30"), so a repeated local hour runs once.
//
// Threads: runs on the routines worker only; the store lock is taken for
// each database step on its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"
#include "routines/store.h"

namespace routines {

// An occurrence more than this old at the tick is missed, not launched.
inline constexpr std::chrono::seconds kGrace{90};
// Local dates before today that a tick still examines.
inline constexpr int kLookBackDays = 30;

inline constexpr std::string_view kMissedText =
    "This computer was unavailable at the scheduled time. Use Run now if needed.";
inline constexpr std::string_view kNoSuchTimeText =
    "This local time does not exist because the clock changes; the run was skipped.";

// The occurrence key of a local date at the draft's hour and minute.
std::string occurrence_key(date::local_days day, unsigned hour, unsigned minute);

// A fresh run id: a random version 4 UUID, hyphenated, lower case.
std::string new_run_id();

// One scheduler pass at `now` after the previous one at `since`. A routine
// whose stored draft does not read, or does not pass the check, is passed
// over; any other failure ends the pass without storing the clock.
pv::Status tick(RoutineStore& store, Instant now, Instant since);

// The stored clock of the last completed tick; none when there is none or
// it cannot be read.
std::optional<Instant> read_tick(RoutineStore& store);

}  // namespace routines
