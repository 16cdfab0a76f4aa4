// A program started to run beside the engine for as long as it likes: a
// session host, or a terminal window that shows a session. Unlike
// start_detached (detached_child.h) it stays our child, so the engine can ask
// whether it has ended, end it, and must collect it: hand it to
// collect_in_background once it is no longer watched.
//
// The program starts from an argv vector (never a shell) with the engine's
// environment (and the changes it is given), its standard input on the null
// device, its output and error on the null device or appended to a log file
// (the engine's own standard output may carry its event lines), as the leader
// of a session of its own (no terminal's hang-up and no signal to our group
// reaches it), with default signal dispositions, an empty signal mask and no
// descriptor of ours.
//
// Threads: one BackgroundChild belongs to one thread at a time. Any number of
// threads may start programs at once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child_starter.h"
#include "platform/owned_fd.h"

namespace platform {

// What to start in the background.
struct BackgroundSpec {
    std::string program;            // a path with a "/", or a name looked up on PATH
    std::vector<std::string> args;  // the arguments after the program name
    std::vector<EnvChange> env;     // applied in order to a copy of our environment
    // Empty: output and error on the null device. Otherwise both are appended
    // to this file, created 0600 when missing; when it cannot be opened they
    // go to the null device.
    std::filesystem::path log;
};

// A started program given up by its BackgroundChild: the caller now ends and
// collects it.
struct HandedOverChild {
    pid_t pid = -1;  // ours to collect; leads its own session and group
    OwnedFd pidfd;   // readable once it has ended; invalid when the system has none
};

class BackgroundChild {
public:
    // Starts `program` (a path with a "/", or a name looked up on PATH) with
    // `args` after its name, and returns once it has been exec'd. A failure
    // means nothing runs: its message is the system's sentence for the cause
    // ("No such file or directory" for a program not found), sys_errno the
    // number.
    static pv::Result<BackgroundChild> start(const std::string& program,
                                             const std::vector<std::string>& args);
    // The same with environment changes and a log file. Besides the
    // program's own failures, the system's error when the log's descriptor
    // cannot be copied for the program.
    static pv::Result<BackgroundChild> start(const BackgroundSpec& spec);

    BackgroundChild(BackgroundChild&& other) noexcept;
    BackgroundChild& operator=(BackgroundChild&& other) noexcept;
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // A program not yet collected is killed and collected.
    ~BackgroundChild();

    pid_t pid() const { return pid_; }

    // Whether the program has ended, without waiting; an ended one is
    // collected. Failure: the system's error of the wait.
    pv::Result<bool> ended();

    // Sends SIGKILL to the program unless it has been collected.
    void kill() const;

    // Waits for the program to end and collects it.
    void reap();

    // Gives the program up to the caller, running or not: this object no
    // longer kills or collects it.
    HandedOverChild hand_over() &&;

private:
    BackgroundChild() = default;
    void release();

    pid_t pid_ = -1;  // the program; -1 once collected
    OwnedFd pidfd_;   // readable once the program has ended; invalid when unavailable
};

// Hands `child` to a detached thread that waits for its end and collects it.
void collect_in_background(BackgroundChild child);

}  // namespace platform
