// A short-lived helper program started with piped output: the system side of
// the helper runner (helper_runner.h). This is the only place that reads,
// waits for and signals helpers; child_starter.h starts them.
//
// A helper starts from an argv vector (never a shell) with standard input on
// /dev/null and standard output and standard error on pipes. It runs in a
// process group of its own, so the group can be ended as a whole, under a
// watcher that leads the group (ChildOptions::watched): the helper and what it
// started in its group end with our process, even when that is killed. A
// helper that starts nothing of its own (ChildSpec::starts_nothing) leads its
// group itself and is ended by the parent-death signal instead
// (ChildOptions::dies_with_us), which costs no second process. It gets no
// other descriptor of ours: every descriptor we make is close-on-exec, and the
// child marks every inherited one close-on-exec before it execs. It starts with
// default signal dispositions and an empty signal mask.
//
// Threads: one HelperChild belongs to one thread at a time. Any number of
// threads may start helpers at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/child_starter.h"

namespace platform {

// The exit code reported for a helper ended by signal N: 128 + N, as shells do.
constexpr std::uint32_t kSignalExitBase = 128;

// Bytes taken from one stream in one read.
constexpr std::size_t kHelperReadChunk = 16384;

// What to start.
struct ChildSpec {
    std::string program;            // a path with a "/", or a name looked up on the helper's PATH
    std::vector<std::string> args;  // the arguments after the program name
    std::vector<EnvChange> env;     // applied in order to a copy of our environment
    std::filesystem::path cwd;      // working folder; empty keeps ours
    bool starts_nothing = false;    // it starts no process of its own: no watcher is needed
};

enum class ChildStream { out = 0, err = 1 };

// Receives the bytes read from one stream, in order.
using ChildSink = std::function<void(ChildStream, std::string_view)>;

// Ends the process group of every helper whose run is still under way in
// this process (each run then sees its helper ended by SIGKILL). For a
// program's clean end; when the program dies without it, each helper's
// watcher ends its group.
void end_running_helpers();

class HelperChild {
public:
    // Starts the helper. A failure means nothing runs and nothing was left open;
    // the error's message is the system's sentence for the cause (a program not
    // found is "No such file or directory", as exec gives it) and sys_errno holds
    // the number.
    static pv::Result<HelperChild> start(const ChildSpec& spec);

    HelperChild(HelperChild&& other) noexcept;
    HelperChild& operator=(HelperChild&& other) noexcept;
    HelperChild(const HelperChild&) = delete;
    HelperChild& operator=(const HelperChild&) = delete;

    // Closes the pipes. A helper not yet collected is first ended with its
    // group (see kill_all) and collected, so no run leaves a zombie behind.
    ~HelperChild();

    // The leader of the helper's group: its watcher, which ends with the
    // helper's exit code, or the helper itself when it starts nothing.
    pid_t pid() const { return pid_; }

    // Whether standard output or standard error is still open (not at its end).
    bool stream_open(ChildStream s) const { return fds_[static_cast<int>(s)] >= 0; }
    bool streams_open() const { return stream_open(ChildStream::out) || stream_open(ChildStream::err); }

    // Whether the helper's end wakes pump(); when false the caller must poll
    // exit_status() on a short period.
    bool exit_wakes_pump() const { return pidfd_ >= 0; }

    // Waits at most `timeout` for bytes on an open stream, the end of a stream or
    // (while exit_status() has not yet seen it) the helper's end. Then takes what
    // is ready from each stream and hands it to `sink`. A stream at its end, or
    // one whose read fails, is closed. Returns true when the helper may have
    // ended since the last look (always, when its end cannot wake the pump).
    bool pump(std::chrono::nanoseconds timeout, const ChildSink& sink);

    // Takes what is already in the pipes without waiting.
    void drain_ready(const ChildSink& sink) { (void)pump(std::chrono::nanoseconds(0), sink); }

    // The helper's exit code once it has ended (kSignalExitBase + N after signal
    // N); none while it runs. The helper stays uncollected, so its process number
    // and group cannot pass to another program before reap(). Failure: the
    // system's error; the helper is then no longer ours to signal or collect.
    pv::Result<std::optional<std::uint32_t>> exit_status();

    // Sends SIGKILL to the helper's process group and to the helper itself (the
    // latter even when the group could not be made). Does nothing once reaped.
    void kill_all();

    // Waits for the helper to end and collects it. Returns its exit code, or
    // none when it was already collected or could not be waited for.
    std::optional<std::uint32_t> reap();

private:
    HelperChild() = default;
    void release();
    void read_stream(int index, const ChildSink& sink);
    void forget();  // the helper is no longer ours to signal or collect

    pid_t pid_ = -1;                          // the helper; -1 once collected or lost
    int pidfd_ = -1;                          // readable when the helper ends; -1 when unavailable
    int fds_[2] = {-1, -1};                   // read ends of standard output and standard error
    std::optional<std::uint32_t> exit_code_;  // set once exit_status() has seen the end
};

}  // namespace platform
