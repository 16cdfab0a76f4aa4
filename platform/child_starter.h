// The one way this library forks and execs a program. Every kind of child (a
// helper with piped output, a program on a pseudo terminal, a background
// program, a detached one) is a set of options here; the kinds keep only how
// they read, wait for and end their program.
//
// Whatever the options, the program starts from an argv vector (never a
// shell), with default signal dispositions (SIGPIPE too, though we ignore it)
// and no handler of ours run in the child, and with no descriptor of ours but
// its standard streams and those it is given: every descriptor we make is
// close-on-exec, and the child marks every inherited one close-on-exec before
// it execs. Everything the child needs is made before the fork; between fork
// and exec it makes async-signal-safe calls only (no allocation, no locks), so
// any thread may start a child while others run. A child that execs straight
// away (neither detached nor watched) shares our memory until it does, so a
// start costs no copy of our pages however large we are. A failure of the
// child's own steps or of exec comes back through a close-on-exec pipe, so
// start_child returns once the program runs, or with the reason it does not.
//
// Threads: any number of threads may start children at once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/owned_fd.h"

namespace platform {

// One change to the environment a child inherits from us.
struct EnvChange {
    std::string name;                  // variable name: not empty, no "=" and no NUL
    std::optional<std::string> value;  // the new value; none removes the variable
};

// Where the program's standard streams go.
enum class ChildStreams {
    inherit,   // ours, as they are
    null,      // all three on the null device
    pipes,     // input on the null device; output and error on pipes the caller reads
    duplex,    // input and output on pipes the caller writes and reads; error on ChildOptions::error_fd
    files,     // input on the null device; output on ChildOptions::output_fd, error on ChildOptions::error_fd
    terminal,  // all three on ChildOptions::terminal, which becomes its controlling terminal
};

// Which process group and session the program is in.
enum class ChildGroup {
    ours,     // ours
    group,    // a new process group that it leads (it stays in our session)
    session,  // a new session, and so a new group, that it leads
};

// How the program's file is found.
enum class ChildLookup {
    path,      // a name without "/" is looked up on the PATH of the child's environment
    as_given,  // exec'd as given (a relative path from the child's working folder)
};

struct ChildOptions {
    std::string program;                        // argv[0] and, after lookup, the file to exec
    ChildLookup lookup = ChildLookup::path;     // how `program` is found
    std::vector<std::string> args;              // the arguments after the program name
    std::vector<EnvChange> env;                 // applied in order to a copy of our environment
    std::filesystem::path cwd;                  // working folder; empty keeps ours
    ChildStreams streams = ChildStreams::null;  // where its standard streams go
    int terminal = -1;                          // ChildStreams::terminal: a pseudo terminal's slave
    int error_fd = -1;                          // duplex: its standard error, -1 keeps ours; files: required
    int output_fd = -1;                         // ChildStreams::files: its standard output, required
    ChildGroup group = ChildGroup::ours;        // its process group and session
    bool detached = false;                      // see below
    bool watched = false;                       // see below
    bool dies_with_us = false;                  // see below
    std::vector<int> blocked_signals;           // signals blocked when it starts; all others unblocked
    std::vector<int> inherited_fds;             // descriptors of ours (3 and up) it keeps, as they are
};

// A detached program is started through an intermediate process that takes the
// new group or session (ChildGroup) and exits at once: the program is nobody's
// child of ours, leads no session (it can never take a terminal as its
// controlling terminal) and is collected by the system. A terminal needs the
// program itself to lead the session, so it cannot be detached.

// A watched program ends with us. It is started by a watcher process that
// takes the new group or session (ChildGroup::group or ::session), starts the
// program in it and stays, holding none of our descriptors nor the program's
// streams. The watcher is the child we get (its pid, its pidfd): it ends with
// the program's exit code (128 + N when signal N ended the program), and when
// the thread that started it ends (with our process, however it ends: even
// SIGKILL) or it is sent SIGTERM, SIGHUP or SIGINT, it ends its whole group
// with SIGKILL. The program's grandchildren that stay in the group go with it.
// A watched program cannot be detached, nor run on a terminal, nor stay in our
// group.

// A program that dies with us is sent SIGKILL by the kernel when the thread
// that started it ends (with our process, however it ends), without a watcher:
// one process fewer per start, but only the program itself is ended, not what
// it started. It suits programs that start nothing, run from a thread that
// waits for their end. It cannot be detached nor watched.

// A started program.
struct StartedChild {
    pid_t pid = -1;  // -1 when detached; otherwise ours to collect
    OwnedFd pidfd;   // readable when the program ends; invalid when detached or unavailable
    OwnedFd in;      // ChildStreams::duplex: write end of its standard input, blocking
    OwnedFd out;     // read end of its standard output: non-blocking for pipes, blocking for duplex
    OwnedFd err;     // ChildStreams::pipes: read end of its standard error, non-blocking
};

// Starts the program as `options` say and returns once it has been exec'd.
// A failure means nothing runs and nothing was left open (a child that failed
// was collected). Failures:
// - of the program (not found, not executable, a working folder that cannot be
//   entered, a text holding a NUL byte, a variable name that is empty or holds
//   "=", a session or terminal that cannot be taken, a fork refused): the
//   system's sentence alone as the message ("No such file or directory"), the
//   errno as sys_errno;
// - "cannot create a pipe" or "cannot open the null device", with the system's
//   sentence as the cause and the errno as sys_errno;
// - "Invalid argument" (EINVAL) for options that do not go together: a
//   terminal without ChildGroup::session or with detached, watched with
//   detached, a terminal or ChildGroup::ours, dies_with_us with detached or
//   watched, an inherited descriptor below 3, an error_fd below -1, or files
//   without both output_fd and error_fd;
// - "Bad file descriptor" (EBADF) for an inherited descriptor, an error_fd or
//   an output_fd that is not open.
pv::Result<StartedChild> start_child(const ChildOptions& options);

}  // namespace platform
