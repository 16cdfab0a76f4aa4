// Starts a program with its standard input and output on pipes that we keep
// and its standard error on a descriptor we choose: the engine's serving
// child and its report run. The program is started by the platform starter
// (from any thread; from an argv vector, with default signal dispositions
// and an empty signal mask, with no descriptor of ours but the three given)
// in a process group of its own, so a Ctrl+C at our terminal reaches us, not
// it, and we can end everything it started.
//
// Threads: any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child_starter.h"
#include "platform/owned_fd.h"

namespace os {

struct PipedCommand {
    std::string program;                   // a path, exec'd as given
    std::vector<std::string> args;         // after the program name
    std::vector<platform::EnvChange> env;  // applied in order to a copy of ours
    int error_fd = -1;                     // its standard error; -1 inherits ours
};

struct PipedChild {
    pid_t pid = -1;            // ours to collect
    platform::OwnedFd input;   // write end of its standard input (blocking)
    platform::OwnedFd output;  // read end of its standard output (blocking)
};

// Starts the program. Fails with the system's sentence ("No such file or
// directory") when it cannot be started; nothing is left open then.
pv::Result<PipedChild> start_piped(const PipedCommand& command);

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of
// ending the process. Called by every starter here before a child exists.
void ignore_broken_pipes();

// Writes every byte, retrying short writes and interruptions.
pv::Status write_fully(int fd, std::string_view bytes);

// Waits for the child to end, polling every 20 ms, up to `limit`; true when
// it ended (and was collected).
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Kills the child's process group and the child, then collects it.
void kill_and_collect(pid_t pid);

}  // namespace os
