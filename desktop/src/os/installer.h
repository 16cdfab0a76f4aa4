// The installer's traces, as far as this system has them: the desktop is not
// installed by an installer that registers itself, so there is no recorded
// install location and no uninstaller to start. Removing the program is
// deleting its folder, which the user does once the desktop has quit.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace os {

// The installer's recorded value ("InstallLocation", "UninstallString"):
// never recorded here, so always none.
std::optional<std::string> installed_location(std::string_view value_name);

// The folder of the running program, as text; empty when unknown.
std::string program_folder();

// Starts the installer's uninstaller. With no installer's record this always
// fails with "This copy of Pyrvane wasn't installed with its installer, so
// its folder (<program folder>) was left in place. Delete it after Pyrvane
// quits."
pv::Status run_uninstaller();
pv::Status run_uninstaller(const std::string& program_folder);

}  // namespace os
