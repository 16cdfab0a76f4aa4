// pyrvane-state.json, the desktop's own state: {"prefs": Prefs, "turns":
// Turns}, written whole as compact JSON with every object's keys in byte
// order and no final line feed.
//
// Reading never fails. Each member falls back to its own defaults when it
// does not read, so a bad "prefs" leaves "turns" alone and the other way
// round. A file that cannot be read at all (the first start) seeds the
// preferences from an older settings.json instead.
//
// Threads: the UI thread reads it at start-up and writes it after each change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "model/agents/turns.h"
#include "model/prefs.h"

namespace app {

struct SavedState {
    model::Prefs prefs;  // the user's preferences
    model::Turns turns;  // the turns seen and dismissed
};

// The state from the state file's text. Text that is not JSON counts as
// null; a missing or unreadable member gives that record's defaults. Hotkey
// texts outside their lists are reset to their defaults.
SavedState read_state_text(std::string_view text);

// The preferences seeded from settings.json's text (none when it could not
// be read): only when it is a JSON object with a `welcome_seen` key (of any
// value) that reads as Settings are its six switches taken; otherwise the
// defaults.
model::Prefs seed_prefs(std::optional<std::string_view> settings_text);

// Start-up's read: the state file, or, when its text cannot be read (missing,
// unreadable, not UTF-8), the seeding from `settings_path` with empty turns.
// open_at_login is left as read; start-up sets it from the autostart entry.
SavedState load_state(const std::filesystem::path& state_path, const std::filesystem::path& settings_path);

// The file's text for these records.
std::string state_text(const model::Prefs& prefs, const model::Turns& turns);

// Writes the file through os::write_atomic. The caller reports a failure as
// "Pyrvane: couldn't save preferences: <error>".
pv::Status write_state(const std::filesystem::path& state_path, const model::Prefs& prefs,
                       const model::Turns& turns);

}  // namespace app
