// [SECTION] the grandchild between fork and exec
// [SECTION] start
#include "platform/detached_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/program_path.h"

extern char** environ;

namespace platform {

namespace {

constexpr int kFirstFreeFd = 3;  // 0, 1 and 2 are inherited as they are

pv::Error system_error(int err) {
    pv::Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

// [SECTION] the grandchild between fork and exec

// What the children need, made before the first fork: after it they may only
// make async-signal-safe calls.
struct Plan {
    const char* path = nullptr;   // file to exec
    char* const* argv = nullptr;  // NULL-terminated
    int report_fd = -1;           // close-on-exec pipe that carries a failure's errno
    unsigned long max_fd = 0;     // highest descriptor to mark when close_range is missing
};

[[noreturn]] void fail(const Plan& plan, int err) {
    const char* p = reinterpret_cast<const char*>(&err);
    std::size_t left = sizeof err;
    while (left > 0) {
        ssize_t n = ::write(plan.report_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

// Every descriptor from 3 up becomes close-on-exec, so the program inherits
// none that another thread of ours opened without the flag.
void seal_descriptors(const Plan& plan) {
#ifdef SYS_close_range
    constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC
    if (::syscall(SYS_close_range, kFirstFreeFd, ~0u, kCloseRangeCloexec) == 0) return;
#endif
    for (unsigned long fd = kFirstFreeFd; fd <= plan.max_fd; ++fd) {
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

[[noreturn]] void run_grandchild(const Plan& plan) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    seal_descriptors(plan);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.path, plan.argv, environ);
    fail(plan, errno);
}

// The intermediate: a new session, the grandchild, and gone at once, so the
// grandchild is handed to the system's reaper.
[[noreturn]] void run_intermediate(const Plan& plan) {
    if (::setsid() < 0) fail(plan, errno);
    pid_t pid = ::fork();
    if (pid == 0) run_grandchild(plan);
    if (pid < 0) fail(plan, errno);
    ::_exit(0);
}

}  // namespace

// [SECTION] start

pv::Status start_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    std::string path;
    if (int err = find_program(program, env, path)) return system_error(err);
    for (const auto& arg : args)
        if (arg.find('\0') != std::string::npos) return system_error(EINVAL);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return system_error(errno);
    rlimit nofile{};
    Plan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.report_fd = report[1];
    plan.max_fd = (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY)
                      ? static_cast<unsigned long>(nofile.rlim_cur)
                      : 65536ul;

    // Every signal blocked across the fork, so no handler of ours runs in a
    // child before the grandchild has reset them.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::fork();
    if (pid == 0) run_intermediate(plan);
    int fork_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return system_error(fork_err);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe ends when the grandchild has exec'd (or died); a failure before
    // that sends its errno first.
    int child_err = 0;
    std::size_t got = 0;
    while (got < sizeof child_err) {
        ssize_t n = ::read(report[0], reinterpret_cast<char*>(&child_err) + got, sizeof child_err - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    if (got > 0) return system_error(got == sizeof child_err && child_err != 0 ? child_err : EIO);
    return pv::ok();
}

}  // namespace platform
