#include "platform/background_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/child_exec.h"
#include "platform/child_starter.h"

namespace platform {

pv::Result<BackgroundChild> BackgroundChild::start(const std::string& program,
                                                   const std::vector<std::string>& args) {
    ChildOptions options;
    options.program = program;
    options.args = args;
    options.streams = ChildStreams::null;
    options.group = ChildGroup::session;
    auto started = start_child(options);
    // Every failure reads as the system's sentence for its cause.
    if (!started) return child_exec::system_error(started.error().sys_errno);

    BackgroundChild child;
    child.pid_ = started->pid;
    return child;
}

BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

BackgroundChild& BackgroundChild::operator=(BackgroundChild&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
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
    std::thread([c = std::move(child)]() mutable { c.reap(); }).detach();
}

}  // namespace platform
