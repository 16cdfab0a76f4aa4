// What one row of the Routines screen shows and sends, read from a routine
// object of the engine's list as it came: every line falls back to a plain
// form when a key is missing or of another JSON type, and the row's commands
// copy the routine's "id" and "revision" whatever they hold (the App refuses
// the ones the engine could not read).
//
// Threads: any; pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "model/routine_form.h"

namespace ui::routines {

// The row's title: the draft's name, or "Routine".
std::string routine_title(const pv::json::Value& routine);
// The draft's prompt, or the empty text.
std::string routine_prompt(const pv::json::Value& routine);
// "On · daily at 07:05 · Europe/Berlin": the state, the cadence, the time
// with two digits at least, and the zone.
std::string schedule_line(const pv::json::Value& routine);
// True when "enabled" is the JSON true.
bool routine_enabled(const pv::json::Value& routine);
// "Next: <nextRun>" when it is a string.
std::optional<std::string> next_run_line(const pv::json::Value& routine);
// "Last run: <state>" when lastRun.state is a string ("reported_done" reads
// "agent reported completion").
std::optional<std::string> last_run_line(const pv::json::Value& routine);
// lastRun.message and lastRun.launch when they are strings.
std::optional<std::string> last_run_message(const pv::json::Value& routine);
std::optional<std::string> last_run_launch(const pv::json::Value& routine);

// A row's command: "action" and, for "change", the change word, with the
// routine's "id" and "revision" copied (null when missing).
pv::json::Value row_command(const pv::json::Value& routine, std::string_view action,
                            std::optional<std::string_view> change);

// The editor's form for "Edit": the draft read with the form reader (a
// missing draft reads as null), the routine's string id and 64-bit revision;
// none when the draft does not read.
std::optional<model::Form> form_for_edit(const pv::json::Value& routine);

}  // namespace ui::routines
