// The copy of the engine that commands started later by other programs run:
// the hook command in Claude Code's settings, Codex's notify program, session
// hosts and attach tabs, and the task-tool server of launched agents. They
// run <support>/bin/pyrvane-engine rather than the program file of the
// installed bundle, so that an update or removal of the bundle never breaks a
// command already written into an agent's settings.
//
// A copy is replaced by renaming: the old copy moves aside to
// "pyrvane-engine.old-<32 hex digits>" (also while it runs), the new bytes go
// to "pyrvane-engine.new" first and are renamed into place, so no half-written
// file ever stands under the copy's name. Retired copies are deleted by the
// next install. No lock guards the bin folder; `hooks install` holds the hook
// settings lock while it replaces the copy.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace hooks {

// The bin folder: the support folder joined with "bin".
std::filesystem::path bin_dir();

// The engine copy: the bin folder joined with "pyrvane-engine". Never fails;
// does not touch the disk.
std::filesystem::path engine_copy_path();
std::filesystem::path engine_copy_path(const std::filesystem::path& bin);

// The program file of the running engine, canonical.
// Failure: "cannot find the running engine program" over the system error.
pv::Result<std::filesystem::path> running_engine_path();

// Puts a fresh copy of the running engine (or of `running`) in place and
// gives its path. Errors name the step (creating the folder, finding the
// running engine, copying, renaming); steps already done stay done.
pv::Result<std::filesystem::path> install_engine_copy();
pv::Result<std::filesystem::path> install_engine_copy(const std::filesystem::path& running,
                                                      const std::filesystem::path& bin);

// The copy's path, making or replacing the copy first when it is missing or
// its bytes differ from the running engine's. When the running engine is the
// copy itself, nothing is compared. Reads both files whole on every call.
pv::Result<std::filesystem::path> stable_engine_path();
pv::Result<std::filesystem::path> stable_engine_path(const std::filesystem::path& running,
                                                     const std::filesystem::path& bin);

// Replaces an existing copy whose bytes differ from the running engine's;
// never makes a first copy, reports nothing and drops every error.
void refresh_engine_copy();
void refresh_engine_copy(const std::filesystem::path& running, const std::filesystem::path& bin);

}  // namespace hooks
