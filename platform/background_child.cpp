/*
 * Starts a program through start_child as the leader of its own session, with its streams on the
 * null device or appended to a log, and keeps its pid and pidfd. A pid of -1 marks a child that
 * has been collected, moved from or handed over, and every method checks the pid first. The
 * destructor kills and collects any child still held, so a program that must outlive the object
 * goes through hand_over or collect_in_background.
 */
#include "platform/background_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "common/log_file.h"
#include "platform/child_exec.h"
#include "platform/child_starter.h"

namespace platform {

pv::Result<BackgroundChild> BackgroundChild::start(const std::string& program,
                                                   const std::vector<std::string>& args) {
    // This form uses no environment changes and an empty log path, so both of the program's
    // streams go to the null device.
    return start(BackgroundSpec{program, args, {}, {}});
}

pv::Result<BackgroundChild> BackgroundChild::start(const BackgroundSpec& spec) {
    ChildOptions options;
    options.program = spec.program;
    options.args = spec.args;
    options.env = spec.env;
    options.streams = ChildStreams::null;
    options.group = ChildGroup::session;
    OwnedFd log;
    if (!spec.log.empty()) {
        auto opened = pv::open_log_file(spec.log, pv::LogOpen::append);
        // A failed open becomes an invalid descriptor, so the streams stay on the null device; the
        // log descriptor stays open until start_child has returned.
        log = OwnedFd(opened.ok() ? *opened : -1);
        if (log.valid()) {
            // Output and error share the one appending file.
            options.streams = ChildStreams::files;
            options.output_fd = log.get();
            options.error_fd = log.get();
        }
    }
    auto started = start_child(options);
    // Every failure reads as the system's sentence for its cause.
    if (!started) return child_exec::system_error(started.error().sys_errno);

    BackgroundChild child;
    child.pid_ = started->pid;
    child.pidfd_ = std::move(started->pidfd);
    return child;
}

BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}

BackgroundChild& BackgroundChild::operator=(BackgroundChild&& other) noexcept {
    if (this != &other) {
        // The child held now is killed and collected before the other's is taken, so assigning
        // over a running child never leaves it uncollected.
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
    }
    return *this;
}

HandedOverChild BackgroundChild::hand_over() && {
    return HandedOverChild{std::exchange(pid_, -1), std::move(pidfd_)};
}

BackgroundChild::~BackgroundChild() { release(); }

void BackgroundChild::release() {
    if (pid_ <= 0) return;
    kill();
    reap();
}

pv::Result<bool> BackgroundChild::ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t got;
    // EINTR only retries the wait; with WNOHANG, a result of 0 means the program is still running.
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
        int err = errno;
        if (err == ECHILD) pid_ = -1;  // collected elsewhere: no longer ours to signal
        return child_exec::system_error(err);
    }
    if (got == 0) return false;
    pid_ = -1;
    return true;
}

void BackgroundChild::kill() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void BackgroundChild::reap() {
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void collect_in_background(BackgroundChild child) {
    // The lambda owns the child; after reap sets the pid to -1, its destructor sends no signal.
    std::thread([c = std::move(child)]() mutable { c.reap(); }).detach();
}

}  // namespace platform
