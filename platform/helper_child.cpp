// [SECTION] descriptors and environment
// [SECTION] the child between fork and exec
// [SECTION] start
// [SECTION] reading, waiting, ending
#include "platform/helper_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/child_exec.h"
#include "platform/program_path.h"

extern char** environ;

namespace platform {

namespace {

using child_exec::Fd;
using child_exec::has_nul;
using child_exec::kFirstFreeFd;
using child_exec::lift;
using child_exec::make_pipe;
using child_exec::system_error;

// [SECTION] descriptors and environment

constexpr int kReadsPerPump = 16;  // chunks taken from one stream per wake-up

// The engine's environment with the requested changes applied in order, as
// "NAME=value" entries. Returns 0 or EINVAL for a name or value that cannot be
// passed on.
int build_env(const std::vector<EnvChange>& changes, std::vector<std::string>& out) {
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    for (const auto& change : changes) {
        if (change.name.empty() || change.name.find('=') != std::string::npos || has_nul(change.name))
            return EINVAL;
        if (change.value && has_nul(*change.value)) return EINVAL;
        std::string prefix = change.name + "=";
        std::erase_if(out, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (change.value) out.push_back(prefix + *change.value);
    }
    return 0;
}

// [SECTION] the child between fork and exec

// Everything the child needs, prepared before the fork: after it the child may
// only make async-signal-safe calls (no allocation, no locks).
struct ChildPlan {
    const char* path = nullptr;   // file to exec
    char* const* argv = nullptr;  // NULL-terminated
    char* const* envp = nullptr;  // NULL-terminated
    const char* cwd = nullptr;    // nullptr keeps the working folder
    int stdin_fd = -1;            // /dev/null
    int stdout_fd = -1;           // write end of the output pipe
    int stderr_fd = -1;           // write end of the error pipe
    int report_fd = -1;           // close-on-exec pipe that carries an exec failure's errno
    unsigned long max_fd = 0;     // highest descriptor to sweep when close_range is missing
};

[[noreturn]] void child_run(const ChildPlan& plan) {
    // Handlers of ours must not run here, and ignored signals (SIGPIPE) must not
    // stay ignored in the helper. Signals are blocked until exec.
    child_exec::child_default_signals();

    // Its own process group; a failure leaves it in ours, and the runner then
    // still ends the helper by its process number.
    ::setpgid(0, 0);

    if (int err = child_exec::child_place(plan.stdin_fd, 0)) child_exec::child_fail(plan.report_fd, err);
    if (int err = child_exec::child_place(plan.stdout_fd, 1)) child_exec::child_fail(plan.report_fd, err);
    if (int err = child_exec::child_place(plan.stderr_fd, 2)) child_exec::child_fail(plan.report_fd, err);
    child_exec::child_seal_descriptors(plan.max_fd, plan.report_fd);
    if (plan.cwd && ::chdir(plan.cwd) != 0) child_exec::child_fail(plan.report_fd, errno);
    child_exec::child_exec(plan.path, plan.argv, plan.envp, plan.report_fd);
}

std::uint32_t code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status) & 0xff;
    return kSignalExitBase + static_cast<std::uint32_t>(info.si_status);
}

std::uint32_t code_of_status(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return kSignalExitBase + static_cast<std::uint32_t>(WTERMSIG(status));
    return kSignalExitBase;
}

}  // namespace

// [SECTION] start

pv::Result<HelperChild> HelperChild::start(const ChildSpec& spec) {
    std::vector<std::string> env;
    if (int err = build_env(spec.env, env)) return system_error(err);
    std::string path;
    if (int err = find_program(spec.program, env, path)) return system_error(err);
    for (const auto& arg : spec.args)
        if (has_nul(arg)) return system_error(EINVAL);
    std::string cwd = spec.cwd.string();
    if (has_nul(cwd)) return system_error(EINVAL);

    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.get() < 0) return system_error(errno);
    if (int err = lift(null_in)) return system_error(err);
    Fd out_r, out_w, err_r, err_w, report_r, report_w;
    if (int err = make_pipe(out_r, out_w)) return system_error(err);
    if (int err = make_pipe(err_r, err_w)) return system_error(err);
    if (int err = make_pipe(report_r, report_w)) return system_error(err);

    ChildPlan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = cwd.empty() ? nullptr : cwd.c_str();
    plan.stdin_fd = null_in.get();
    plan.stdout_fd = out_w.get();
    plan.stderr_fd = err_w.get();
    plan.report_fd = report_w.get();
    plan.max_fd = child_exec::max_fd();

    const pid_t pid = child_exec::fork_child(child_run, plan);
    if (pid < 0) return system_error(errno);

    // Also set the group from this side, so it exists before start() returns
    // whichever process runs first; the child may already have exec'd (EACCES).
    ::setpgid(pid, pid);
    null_in.reset();
    out_w.reset();
    err_w.reset();
    report_w.reset();

    if (int err = child_exec::await_exec(pid, report_r.get())) return system_error(err);

    HelperChild child;
    child.pid_ = pid;
#ifdef SYS_pidfd_open
    child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by definition
    if (child.pidfd_ < 0) child.pidfd_ = -1;
#endif
    for (Fd* fd : {&out_r, &err_r}) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    child.fds_[0] = out_r.release();
    child.fds_[1] = err_r.release();
    return child;
}

// [SECTION] reading, waiting, ending

HelperChild::HelperChild(HelperChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      fds_{std::exchange(other.fds_[0], -1), std::exchange(other.fds_[1], -1)},
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

HelperChild& HelperChild::operator=(HelperChild&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        fds_[0] = std::exchange(other.fds_[0], -1);
        fds_[1] = std::exchange(other.fds_[1], -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    }
    return *this;
}

HelperChild::~HelperChild() { release(); }

void HelperChild::release() {
    if (pid_ > 0) {
        kill_all();
        reap();
    }
    for (int& fd : fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

void HelperChild::read_stream(int index, const ChildSink& sink) {
    char buf[kHelperReadChunk];
    for (int i = 0; i < kReadsPerPump; ++i) {
        ssize_t n = ::read(fds_[index], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {  // the end of the stream, or a read error that ends it
            ::close(fds_[index]);
            fds_[index] = -1;
            return;
        }
        sink(static_cast<ChildStream>(index), std::string_view(buf, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) < sizeof buf) return;  // the pipe is empty for now
    }
}

bool HelperChild::pump(std::chrono::nanoseconds timeout, const ChildSink& sink) {
    pollfd fds[3];
    int count = 0;
    int stream_at[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        if (fds_[i] < 0) continue;
        stream_at[i] = count;
        fds[count++] = {fds_[i], POLLIN, 0};
    }
    const int exit_at = pidfd_ >= 0 && !exit_code_ ? count : -1;
    if (exit_at >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
    timespec ts{static_cast<time_t>(timeout.count() / 1'000'000'000),
                static_cast<long>(timeout.count() % 1'000'000'000)};
    int ready = ::ppoll(fds, static_cast<nfds_t>(count), &ts, nullptr);
    if (ready <= 0) return pidfd_ < 0;  // time up, or a signal: the caller looks again
    for (int i = 0; i < 2; ++i)
        if (stream_at[i] >= 0 && fds[stream_at[i]].revents != 0) read_stream(i, sink);
    return pidfd_ < 0 || (exit_at >= 0 && fds[exit_at].revents != 0);
}

pv::Result<std::optional<std::uint32_t>> HelperChild::exit_status() {
    if (exit_code_) return exit_code_;
    if (pid_ <= 0) return system_error(ECHILD);
    siginfo_t info{};
    int rc;
    while ((rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (rc < 0) {
        int err = errno;
        pid_ = -1;  // no longer ours: its number may already name another program
        return system_error(err);
    }
    if (info.si_pid == 0) return std::optional<std::uint32_t>();
    exit_code_ = code_of(info);
    return exit_code_;
}

void HelperChild::kill_all() {
    if (pid_ <= 0) return;
    // Until reap() the helper is at worst a zombie, so its number is still its
    // own and the group named after it can only be the one it made.
    ::kill(-pid_, SIGKILL);
#ifdef SYS_pidfd_send_signal
    if (pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0) return;
#endif
    ::kill(pid_, SIGKILL);
}

std::optional<std::uint32_t> HelperChild::reap() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (r < 0) return std::nullopt;
    exit_code_ = code_of_status(status);
    return exit_code_;
}

}  // namespace platform
