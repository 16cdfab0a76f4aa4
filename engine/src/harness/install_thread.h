// The harness a launch of the maker's agent runs: the one found, else the
// outcome of an install on a thread of its own (ensure_installed), waited for
// until the launch's deadline. An install whose waiter gave up still finishes;
// its outcome then shows only in the install state and the files.
//
// Threads: any.
#pragma once

#include <chrono>
#include <string_view>

#include "common/result.h"
#include "harness/program_paths.h"

namespace harness {

inline constexpr std::string_view kStillDownloadingText =
    "Vesmark Harness is still downloading (only the first time). Try again in a minute.";

// The harness found (program_paths), else the install's outcome when it comes
// before `deadline`, else kStillDownloadingText.
pv::Result<HarnessProgram> start_install_thread(std::chrono::steady_clock::time_point deadline);

}  // namespace harness
