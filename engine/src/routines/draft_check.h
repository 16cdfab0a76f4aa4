// The one check every routine draft passes before it is saved, scheduled or
// run, and the rule that turns a routine and a local date into the instant
// it is due.
//
// Threads: both are pure apart from the folder check, which reads the file
// system; safe from any thread.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "model/routine_draft.h"

namespace routines {

// An instant of the system clock (UTC), nanoseconds on this platform.
using Instant = std::chrono::system_clock::time_point;

// The messages of the check, in the order the rules are checked.
inline constexpr std::string_view kNameText = "Name is too long or contains control characters";
inline constexpr std::string_view kTaskText = "Task is too long or contains control characters";
inline constexpr std::string_view kPreferencesText = "Preferences is too long or contains control characters";
inline constexpr std::string_view kBlankText = "Give the routine a name and a task";
inline constexpr std::string_view kFolderText = "Choose an existing project folder";
inline constexpr std::string_view kTimeText = "Choose a valid local time and weekday";
inline constexpr std::string_view kCadenceText = "Choose Daily, Weekdays or Weekly";
inline constexpr std::string_view kKindText = "Routines need Vesmark, Claude Code or Codex with card support";
inline constexpr std::string_view kModelText = "Choose a valid model";
inline constexpr std::string_view kZoneText = "Choose an IANA timezone, such as America/Los_Angeles";

// Length limits, in characters (code points).
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::size_t kMaxTaskChars = 8000;
inline constexpr std::size_t kMaxPreferencesChars = 4000;

// Checks the draft, stopping at the first rule that fails: the draft's time
// zone, or an error whose message is that rule's sentence. The project
// folder must be an absolute path naming an existing folder (links followed).
pv::Result<const date::time_zone*> validate_draft(const model::Draft& draft);

// The zone of the time-zone database spelt exactly `name`, or null. The
// system's "localtime" link is not a zone name.
const date::time_zone* find_zone(std::string_view name);

// Whether the draft's cadence leaves the local date out: a weekly routine on
// another weekday, a weekdays routine on a Saturday or Sunday.
bool cadence_excludes(const model::Draft& draft, date::local_days day);

// The instant the routine is due on the local date `day` in `zone` (the zone
// validate_draft gave): hour:minute:00 there; the earlier instant when the
// local clock passes that time twice; none when the cadence leaves the date
// out, the time is out of range, or the local clock skips that time.
std::optional<Instant> occurrence_at(const model::Draft& draft, const date::time_zone* zone,
                                     date::local_days day);

}  // namespace routines
