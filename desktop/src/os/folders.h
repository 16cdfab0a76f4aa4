// The desktop's two per-user product folders, both named "Vesmark Pyrvane",
// found with the folder function the engine uses too (common/folders.h), so
// the two programs always agree:
//   roaming  settings.json, pyrvane-state.json
//            (APPDATA when absolute, else $XDG_CONFIG_HOME, else ~/.config)
//   local    ask-pyrvane.json, analytics.json, logs/, screenshots/, speech/,
//            dictation/, releases/
//            (LOCALAPPDATA when absolute, else $XDG_DATA_HOME, else ~/.local/share)
// Nothing creates them ahead of time; write_atomic() makes what a write needs.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/folders.h"

namespace os {

inline constexpr std::string_view kProductFolder = "Vesmark Pyrvane";

// The roaming product folder. Never fails.
std::filesystem::path roaming_dir();
std::filesystem::path roaming_dir(const pv::EnvLookup& env);

// The local product folder. Never fails.
std::filesystem::path local_data_dir();
std::filesystem::path local_data_dir(const pv::EnvLookup& env);

// settings.json and pyrvane-state.json in the roaming product folder.
std::filesystem::path settings_file();
std::filesystem::path state_file();

}  // namespace os
