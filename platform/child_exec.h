// The pieces every child start of this library shares: descriptors that are
// close-on-exec and lifted above the standard streams, the work a child does
// between fork and exec (async-signal-safe only), and the pipe that carries an
// exec failure back to the parent.
//
// Used by helper_child.cpp and pty_child.cpp; not for code outside platform/.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace platform::child_exec {

constexpr int kFirstFreeFd = 3;  // 0, 1 and 2 are the child's standard streams

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_ = -1;
};

// The system's sentence for an errno, as the error's message.
pv::Error system_error(int err);

// Moves a descriptor to 3 or above (still close-on-exec), so that putting the
// child's standard streams in place can never overwrite another of ours.
// Returns 0 or an errno.
int lift(Fd& fd);

// A close-on-exec pipe, both ends lifted. Returns 0 or an errno.
int make_pipe(Fd& read_end, Fd& write_end);

bool has_nul(std::string_view s);

// The highest descriptor to sweep when close_range is missing.
unsigned long max_fd();

// --- between fork and exec: async-signal-safe only ---

// Every signal back to its default action (handlers of ours must not run in
// the child, and SIGPIPE must not stay ignored). Signals stay blocked.
void child_default_signals();

// Marks every descriptor from 3 up close-on-exec (or closes it, all but
// `keep`, when close_range is missing).
void child_seal_descriptors(unsigned long max_fd, int keep);

// dup2 that retries on EINTR. Returns 0 or an errno.
int child_place(int from, int to);

// Unblocks every signal and execs; on failure writes errno to `report_fd` and
// ends the child with status 127.
[[noreturn]] void child_exec(const char* path, char* const* argv, char* const* envp, int report_fd);

// Writes `err` to `report_fd` and ends the child with status 127.
[[noreturn]] void child_fail(int report_fd, int err);

// --- in the parent ---

// Forks with every signal blocked across the fork, so that no handler of ours
// runs in the child before it has reset them; the child runs `run(plan)`,
// which never returns. Gives the child's pid, or -1 with errno set.
template <class Plan>
pid_t fork_child(void (*run)(const Plan&), const Plan& plan) {
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) run(plan);
    const int fork_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = fork_err;
    return pid;
}

// --- in the parent, after the fork ---

// Waits for the report pipe to close (exec succeeded: 0) or carry an errno
// (exec failed: that errno, after the child has been collected). The write end
// must already be closed in the parent.
int await_exec(pid_t pid, int report_read_fd);

}  // namespace platform::child_exec
