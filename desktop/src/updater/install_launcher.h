// The application launcher: the menu entry
// "$XDG_DATA_HOME/applications/vesmark-pyrvane.desktop" (else under
// ~/.local/share) that starts the program of an app folder. The update
// install points it at each new release; `--install-launcher` at the folder
// of the running program.
//
// Threads: blocking file work; any thread.
#pragma once

#include <filesystem>

#include "common/folders.h"
#include "common/result.h"

namespace updater {

// The launcher file for the variables `env` gives.
std::filesystem::path launcher_path(const pv::EnvLookup& env);

// The entry's text for an app folder: Name "Vesmark Pyrvane", Exec the
// folder's program, Path the folder, Icon its vesmark-pyrvane.png, Comment
// "Stay close to your agents".
pv::Result<std::string> launcher_text(const std::filesystem::path& folder);

// Writes (or replaces, through the atomic write) the launcher for the app
// folder. Failures: "bundle has no app" (the folder has no vesmark-pyrvane
// file), "couldn't create the application launcher" with its cause.
pv::Status install_launcher(const std::filesystem::path& folder, const std::filesystem::path& launcher);
pv::Status install_launcher(const std::filesystem::path& folder);

}  // namespace updater
