// The engine's way to run a helper program (tar, bsdtar, tmux, git, the
// driver's commands, the agents' programs, ...): the shared helper runner
// (platform/helper_runner.h: an argv vector, no standard input, both outputs
// read up to a budget, a deadline that ends the helper's whole group) with the
// engine's search path. The helper's PATH is the program finder's
// (platform::program_path), so a bare program name is found where
// platform::find_program finds it; a PATH among the command's own changes
// wins.
//
// Threads: any number of threads may run helpers at once; a run keeps no state
// outside the call.
#pragma once

#include <chrono>

#include "common/result.h"
#include "platform/helper_runner.h"

namespace run {

using platform::end_running_helpers;
using platform::EnvChange;
using platform::HelperOutput;
using platform::is_timed_out;
using platform::kDefaultOutputBudget;
using platform::timed_out_text;
using Command = platform::HelperCommand;

// platform::run_helper with the program finder's PATH put before the
// command's own changes; its failures are those of platform::run_helper.
pv::Result<HelperOutput> run_helper(const Command& command, std::chrono::nanoseconds limit);

}  // namespace run
