// The one way the engine and the desktop run a helper program (tar, bsdtar,
// tmux, git, xdg-open, zenity, whisper-cli, ...): from an argv vector, never
// through a shell, with no standard input, both outputs read in full up to a
// budget, and a deadline after which the helper and every process of its group
// are ended. The helper is a HelperChild (helper_child.h): it and its group
// end with our process, and end_running_helpers ends those still running.
//
// Threads: any number of threads may run helpers at once; a run keeps no state
// outside the call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child_starter.h"
#include "platform/helper_child.h"

namespace platform {

// Bytes one stream may bring before the run fails; far above what any helper
// prints, it only stops a runaway helper from filling memory.
constexpr std::size_t kDefaultOutputBudget = std::size_t{64} << 20;

// A prepared command.
struct HelperCommand {
    std::string program;                               // a path, or a name looked up on the helper's PATH
    std::vector<std::string> args;                     // the arguments after the program name
    std::vector<EnvChange> env;                        // changes to our environment, in order
    std::filesystem::path cwd;                         // working folder; empty keeps ours
    std::size_t output_budget = kDefaultOutputBudget;  // bytes per stream; 0 = no limit
    bool starts_nothing = false;                       // see ChildSpec::starts_nothing
};

// What a helper that ended in time left behind, whatever its exit code.
struct HelperOutput {
    std::uint32_t status = 0;  // exit code; 128 + N when signal N ended it
    std::string stdout;        // every byte written to standard output, in order
    std::string stderr;        // every byte written to standard error, in order
};

// Runs `command` and returns its output once it has ended and both outputs are
// closed, or once `limit` has passed since the call.
//
// Failures:
// - "starting <program>" with the system's error as its cause, when the helper
//   cannot be started (nothing is left running);
// - the system's error unchanged, when the helper's state cannot be queried;
// - "gave up after <limit> s" (seconds with one decimal, "3.0"), when the helper
//   still runs at the deadline; the helper and its process group have been
//   ended and the helper collected (see is_timed_out);
// - "helper exceeded its output limit", when a stream passes the command's
//   budget; the helper and its group have been ended.
// A helper that ends in time while a process it started still holds an output
// open is a success at the deadline, with the bytes read so far; that process
// is ended with the helper's group.
pv::Result<HelperOutput> run_helper(const HelperCommand& command, std::chrono::nanoseconds limit);

// The text of the deadline failure: "gave up after 3.0 s".
std::string timed_out_text(std::chrono::nanoseconds limit);

// True for the deadline failure of run_helper.
bool is_timed_out(const pv::Error& error);

}  // namespace platform
