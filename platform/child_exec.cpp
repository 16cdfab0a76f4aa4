/*
 * Holds the shared steps for starting a child: moving descriptors to kFirstFreeFd or above, the
 * work a forked child does before execve, and the parent's read of the child's failure report. A
 * failing child writes its errno as raw int bytes to a close-on-exec pipe and exits with 127. The
 * parent reads that pipe until it closes, so an empty read means the exec succeeded.
 */
#include "platform/child_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::child_exec {

pv::Error system_error(int err) {
    pv::Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

int lift(OwnedFd& fd) {
    // A descriptor already at kFirstFreeFd or above is kept; a lower one is replaced by a
    // close-on-exec copy at the lowest free number from kFirstFreeFd up.
    if (fd.get() >= kFirstFreeFd) return 0;
    int high = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstFreeFd);
    if (high < 0) return errno;
    fd = OwnedFd(high);
    return 0;
}

int make_pipe(OwnedFd& read_end, OwnedFd& write_end) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return errno;
    read_end = OwnedFd(p[0]);
    write_end = OwnedFd(p[1]);
    // Each end is lifted on its own, and the first error is returned.
    if (int err = lift(read_end)) return err;
    return lift(write_end);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

unsigned long max_fd() {
    rlimit nofile{};
    if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY)
        return static_cast<unsigned long>(nofile.rlim_cur);
    // When the soft limit is infinite or cannot be read, the fallback loop scans up to 65536.
    return 65536ul;
}

void child_default_signals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
}

void child_seal_descriptors(unsigned long max_fd) {
#ifdef SYS_close_range
    constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC
    // With the cloexec flag, close_range marks every descriptor from kFirstFreeFd up in one call.
    // When that call fails or is missing, the loop sets FD_CLOEXEC one descriptor at a time up to
    // max_fd.
    if (::syscall(SYS_close_range, kFirstFreeFd, ~0u, kCloseRangeCloexec) == 0) return;
#endif
    for (unsigned long fd = kFirstFreeFd; fd <= max_fd; ++fd) {
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

int child_keep(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return errno;
    return 0;
}

int child_place(int from, int to) {
    if (from == to) return child_keep(to);  // dup2 onto itself would leave close-on-exec set
    while (::dup2(from, to) < 0)
        if (errno != EINTR) return errno;
    return 0;
}

[[noreturn]] void child_fail(int report_fd, int err) {
    const char* p = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        ssize_t n = ::write(report_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

[[noreturn]] void child_exec(const char* path, char* const* argv, char* const* envp, const sigset_t& mask,
                             int report_fd) {
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execve(path, argv, envp);
    // This line is reached only when execve has failed.
    child_fail(report_fd, errno);
}

int read_report(int report_read_fd) {
    int child_err = 0;
    std::size_t got = 0;
    while (got < sizeof child_err) {
        ssize_t n = ::read(report_read_fd, reinterpret_cast<char*>(&child_err) + got, sizeof child_err - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // No bytes at all means the exec closed the pipe without a report. A short read, such as 2 of
    // 4 bytes, or a reported 0 becomes EIO, so it still counts as a failure.
    if (got == 0) return 0;
    return got == sizeof child_err && child_err != 0 ? child_err : EIO;
}

void collect(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform::child_exec
