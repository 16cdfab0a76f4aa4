/*
 * Wraps process handling for a piped child. start_piped hands the command to the platform starter
 * as a duplex child in its own group. write_fully feeds its input. wait_for_exit ends it politely
 * with a deadline, and kill_and_collect ends it by force. SIGPIPE is ignored before any child
 * starts, so writing to a dead child returns EPIPE instead of ending this process.
 */
#include "os/engine/piped_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace os {
namespace {

pv::Error system_error(int err) {
    pv::Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

}  // namespace

void ignore_broken_pipes() {
    static std::once_flag once;
    // call_once makes the disposition change happen once, even when several threads start children
    // at the same moment.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

pv::Result<PipedChild> start_piped(const PipedCommand& command) {
    ignore_broken_pipes();
    platform::ChildOptions options;
    options.program = command.program;
    options.lookup = platform::ChildLookup::as_given;
    options.args = command.args;
    options.env = command.env;
    options.streams = platform::ChildStreams::duplex;
    options.error_fd = command.error_fd;
    options.group = platform::ChildGroup::group;
    auto child = PV_TRY(platform::start_child(options));
    return PipedChild{child.pid, std::move(child.in), std::move(child.out)};
}

pv::Status write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return pv::ok();
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is nothing left to wait for, so it counts as ended too.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void kill_and_collect(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace os
