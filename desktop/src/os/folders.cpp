/*
 * Each product folder is the roaming or local base from pv::user_folders with the product folder
 * name appended. The two roaming files sit inside it, and nothing is created on disk here.
 */
#include "os/folders.h"

namespace os {

namespace fs = std::filesystem;

fs::path roaming_dir() { return pv::user_folders().roaming / kProductFolder; }
fs::path roaming_dir(const pv::EnvLookup& env) { return pv::user_folders(env).roaming / kProductFolder; }

fs::path local_data_dir() { return pv::user_folders().local / kProductFolder; }
fs::path local_data_dir(const pv::EnvLookup& env) { return pv::user_folders(env).local / kProductFolder; }

fs::path settings_file() { return roaming_dir() / "settings.json"; }
fs::path state_file() { return roaming_dir() / "pyrvane-state.json"; }

}  // namespace os
