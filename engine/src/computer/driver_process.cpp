/*
 * Tracks the driver child by its pid and, when the system gave one, its pidfd, and collects it
 * with waitpid once: after that, collected_ turns every query, kill and wait into an immediate
 * success. exited() looks at the pidfd first and falls back to a non-blocking waitpid, terminate()
 * signals the process group, and wait() blocks until the child is collected. A moved-from object
 * has pid -1 and counts as collected, so its calls do nothing.
 */
#include "computer/driver_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

namespace computer {

namespace {

// Whether the pidfd says it is still running: false once it has ended, or
// when the pidfd cannot be asked (waitpid then decides).
bool pidfd_says_running(int pidfd) {
    if (pidfd < 0) return false;
    pollfd p{pidfd, POLLIN, 0};
    int n;
    // A zero timeout makes this a single look, repeated only when a signal interrupts it.
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    // 0 means not yet readable, so still running; a readable pidfd or any other poll error gives
    // false and leaves the answer to waitpid.
    return n == 0;
}

}  // namespace

DriverProcess::DriverProcess(DriverProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      collected_(std::exchange(other.collected_, true)) {}

DriverProcess& DriverProcess::operator=(DriverProcess&& other) noexcept {
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        // The source is marked collected so it never waits for, or kills, the process it gave
        // away.
        collected_ = std::exchange(other.collected_, true);
    }
    return *this;
}

pv::Result<bool> DriverProcess::exited() {
    if (collected_ || pid_ <= 0) return true;
    if (pidfd_says_running(pidfd_.get())) return false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            collected_ = true;
            return true;
        }
        // 0 means the child exists but has not ended yet.
        if (r == 0) return false;
        if (errno == EINTR) continue;
        return pv::Error::from_errno("asking whether Cua Driver ended");
    }
}

pv::Status DriverProcess::terminate() {
    if (collected_ || pid_ <= 0) return pv::ok();
    // The negative pid targets the whole process group that pid_ leads, so the driver's own
    // children die with it.
    if (::kill(-pid_, SIGKILL) == 0) return pv::ok();
    // ESRCH means no such group, so the process alone is signalled.
    if (errno == ESRCH && ::kill(pid_, SIGKILL) == 0) return pv::ok();
    return pv::Error::from_errno("ending Cua Driver");
}

pv::Status DriverProcess::wait() {
    if (collected_ || pid_ <= 0) return pv::ok();
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) {
            collected_ = true;
            return pv::ok();
        }
        if (errno == EINTR) continue;
        return pv::Error::from_errno("waiting for Cua Driver to end");
    }
}

}  // namespace computer
