// A program started to run beside the engine for as long as it likes: a
// session host, or a terminal window that shows a session. Unlike
// start_detached (detached_child.h) it stays our child, so the engine can ask
// whether it has ended, end it, and must collect it: hand it to
// collect_in_background once it is no longer watched.
//
// The program starts from an argv vector (never a shell) with the engine's
// environment, its standard input, output and error on the null device (the
// engine's own standard output may carry its event lines), as the leader of a
// session of its own (no terminal's hang-up and no signal to our group reaches
// it), with default signal dispositions, an empty signal mask and no
// descriptor of ours.
//
// Threads: one BackgroundChild belongs to one thread at a time. Any number of
// threads may start programs at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace platform {

class BackgroundChild {
public:
    // Starts `program` (a path with a "/", or a name looked up on PATH) with
    // `args` after its name, and returns once it has been exec'd. A failure
    // means nothing runs: its message is the system's sentence for the cause
    // ("No such file or directory" for a program not found), sys_errno the
    // number.
    static pv::Result<BackgroundChild> start(const std::string& program,
                                             const std::vector<std::string>& args);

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

private:
    BackgroundChild() = default;
    void release();

    pid_t pid_ = -1;  // the program; -1 once collected
};

// Hands `child` to a detached thread that waits for its end and collects it.
void collect_in_background(BackgroundChild child);

}  // namespace platform
