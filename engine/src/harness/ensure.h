// One harness install at a time in this engine process, and its state. The
// install lock is held for the whole of ensure_installed, so a second caller
// waits and then finds the harness installed; the state lock is held only to
// read or write the install state, and always after the install lock.
//
// Threads: any; ensure_installed runs on its caller's thread.
#pragma once

#include <string>
#include <variant>

#include "common/result.h"
#include "harness/program_paths.h"

namespace harness {

// The install state: Idle (nothing runs and the last install, if any,
// succeeded), Installing, or Failed with the failure's text and causes
// joined by ": ". In memory only; a new process starts Idle.
struct InstallIdle {};
struct InstallRunning {};
struct InstallFailed {
    std::string text;
};
using InstallState = std::variant<InstallIdle, InstallRunning, InstallFailed>;

// The current install state.
InstallState install_state();

// Under the install lock: the harness found (program_paths), else an install
// into the support folder with the state Installing, then Idle or Failed.
pv::Result<HarnessProgram> ensure_installed();

}  // namespace harness
