// [SECTION] start
// [SECTION] reading, waiting, ending
#include "platform/helper_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/child_exec.h"

namespace platform {

namespace {

using child_exec::system_error;

constexpr int kReadsPerPump = 16;  // chunks taken from one stream per wake-up

std::uint32_t code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status) & 0xff;
    return kSignalExitBase + static_cast<std::uint32_t>(info.si_status);
}

std::uint32_t code_of_status(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return kSignalExitBase + static_cast<std::uint32_t>(WTERMSIG(status));
    return kSignalExitBase;
}

// The helpers whose runs are under way: each is uncollected while it is
// listed, so its number and group are still its own. Never destroyed, as
// threads may still run helpers while the program ends.
struct Running {
    std::mutex mu;
    std::vector<pid_t> pids;
};

Running& running() {
    static Running* r = new Running;
    return *r;
}

void note_running(pid_t pid) {
    Running& r = running();
    std::lock_guard<std::mutex> lock(r.mu);
    r.pids.push_back(pid);
}

void note_gone(pid_t pid) {
    Running& r = running();
    std::lock_guard<std::mutex> lock(r.mu);
    std::erase(r.pids, pid);
}

}  // namespace

void end_running_helpers() {
    Running& r = running();
    std::lock_guard<std::mutex> lock(r.mu);
    for (pid_t pid : r.pids) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
}

// [SECTION] start

pv::Result<HelperChild> HelperChild::start(const ChildSpec& spec) {
    ChildOptions options;
    options.program = spec.program;
    options.args = spec.args;
    options.env = spec.env;
    options.cwd = spec.cwd;
    options.streams = ChildStreams::pipes;
    options.group = ChildGroup::group;
    options.watched = !spec.starts_nothing;
    options.dies_with_us = spec.starts_nothing;
    auto started = start_child(options);
    // Every failure reads as the system's sentence for its cause.
    if (!started) return system_error(started.error().sys_errno);

    HelperChild child;
    child.pid_ = started->pid;
    child.pidfd_ = started->pidfd.release();
    child.fds_[0] = started->out.release();
    child.fds_[1] = started->err.release();
    note_running(child.pid_);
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
        forget();  // its number may already name another program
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

void HelperChild::forget() {
    if (pid_ > 0) note_gone(pid_);
    pid_ = -1;
}

std::optional<std::uint32_t> HelperChild::reap() {
    if (pid_ <= 0) return std::nullopt;
    const pid_t pid = pid_;
    forget();  // before the number is freed
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) return std::nullopt;
    exit_code_ = code_of_status(status);
    return exit_code_;
}

}  // namespace platform
