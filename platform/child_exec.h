// The steps child_starter.cpp is made of: descriptors that are close-on-exec
// and lifted above the standard streams, the work a child does between fork
// and exec (async-signal-safe only), and the pipe that carries a failure in
// the child back to the parent.
//
// Used by child_starter.cpp; not for code outside platform/.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

#include "common/result.h"
#include "platform/owned_fd.h"

namespace platform::child_exec {

constexpr int kFirstFreeFd = 3;  // 0, 1 and 2 are the child's standard streams

// The system's sentence for an errno, as the error's message.
pv::Error system_error(int err);

// Moves a descriptor to 3 or above (still close-on-exec), so that putting the
// child's standard streams in place can never overwrite another of ours.
// Returns 0 or an errno.
int lift(OwnedFd& fd);

// A close-on-exec pipe, both ends lifted. Returns 0 or an errno.
int make_pipe(OwnedFd& read_end, OwnedFd& write_end);

bool has_nul(std::string_view s);

// The highest descriptor to sweep when close_range is missing.
unsigned long max_fd();

// --- between fork and exec: async-signal-safe only ---

// Every signal back to its default action (handlers of ours must not run in
// the child, and SIGPIPE must not stay ignored). Signals stay blocked.
void child_default_signals();

// Marks every descriptor from 3 up close-on-exec.
void child_seal_descriptors(unsigned long max_fd);

// Clears close-on-exec on `fd`. Returns 0 or an errno.
int child_keep(int fd);

// dup2 that retries on EINTR. Returns 0 or an errno.
int child_place(int from, int to);

// Sets the signal mask to `mask` and execs; on failure writes errno to
// `report_fd` and ends the child with status 127.
[[noreturn]] void child_exec(const char* path, char* const* argv, char* const* envp, const sigset_t& mask,
                             int report_fd);

// Writes `err` to `report_fd` and ends the child with status 127.
[[noreturn]] void child_fail(int report_fd, int err);

// --- in the parent, after the fork ---

// Reads the report pipe until it closes: 0 when nothing came (exec
// succeeded), the errno sent, or EIO for a report cut short. The write end
// must already be closed in the parent.
int read_report(int report_read_fd);

// Waits until the child has been collected.
void collect(pid_t pid);

}  // namespace platform::child_exec
