// The record of settings.json, the desktop's small settings file: the
// terminal handed to the engine, the speech program, model and language of
// dictation, and six switches of an older preferences layout that only seed
// the preferences when no state file can be read (see prefs.h).
//
// Two readers share the table, so they know the same keys: the live reader
// (Settings::deserialize_value, over a parsed value: a repeated key gives its
// last value) and the text reader behind Settings::load (a repeated key fails
// the read). Either way one bad value fails the whole record, and every
// caller then uses the defaults.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/read_rules.h"

namespace model {

struct Settings : Readable<Settings> {
    bool notifications = true;             // seeds the preference notifications
    bool notify_finished = false;          // seeds the preference notify_finished
    bool check_updates = false;            // seeds the preference automatic_updates
    bool welcome_seen = false;             // seeds welcomed; the key's presence allows seeding at all
    std::string terminal;                  // when not empty, the engine's PYRVANE_TERMINAL
    bool toolkit = true;                   // seeds the preference toolkit_in_sessions
    bool bus = false;                      // seeds the preference bus_for_sessions
    std::string whisper = "whisper-cli";   // the speech program: a bare name or a path
    std::string whisper_model;             // path of the speech model; empty: the bundled one
    std::string speech_language = "auto";  // language given to the speech program

    // Every field at its default.
    static Settings default_settings() { return Settings{}; }

    static const pv::json::Table<Settings>& json_table();

    // The text reader: one JSON value with nothing but white space after it,
    // object or array form; a known key given twice fails ("duplicate field
    // `k` at line L column C").
    static Result<Settings> from_text(std::string_view text);

    // Loads settings.json from the roaming product folder (see os/folders.h),
    // or the given file. A file whose metadata cannot be read (missing file
    // or folder, no access) gives the defaults; a file that cannot be read,
    // is not UTF-8 text or does not read as Settings is an error, and every
    // caller then uses default_settings(). Defined with the file code in
    // os/settings_file.cpp.
    static Result<Settings> load();
    static Result<Settings> load(const std::filesystem::path& file);
};

}  // namespace model
