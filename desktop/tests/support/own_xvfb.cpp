/*
 * Starts Xvfb, learns which display it took, and stops it again. The constructor passes Xvfb a
 * pipe's write end as descriptor 3 with -displayfd, then reads the other end until a full line
 * arrives or 30 s pass. It sets either display_ (":N") or failure_. The destructor sends SIGTERM,
 * polls for up to 5 s, and then uses SIGKILL, so the server is always collected.
 */
#include "support/own_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace desktop_test {

namespace {

constexpr int kDisplayFd = 3;  // where Xvfb writes the display number it took
constexpr auto kStartWait = std::chrono::seconds(30);
constexpr auto kStopWait = std::chrono::seconds(5);

}  // namespace

OwnXvfb::OwnXvfb(const std::string& size) {
    // Both ends are close-on-exec, so Xvfb gets only the copy that dup2 places on kDisplayFd, and
    // the read end stays in this process alone.
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Above kDisplayFd, so the dup2 below always makes a fresh, inheritable copy.
    const int write_end = ::fcntl(p[1], F_DUPFD_CLOEXEC, 10);
    ::close(p[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Xvfb's three standard streams go to /dev/null, so its messages never mix with the test's
    // output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end, kDisplayFd);
    std::vector<std::string> args = {
        // -noreset: the server stays up, and reachable, when its last client leaves.
        "Xvfb", "-displayfd", std::to_string(kDisplayFd), "-noreset", "-nolisten", "tcp", "-screen",
        "0",    size};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks Xvfb up on PATH and returns an error number rather than setting errno,
    // hence strerror(rc).
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (rc != 0) {
        ::close(p[0]);
        failure_ = std::string("cannot start Xvfb: ") + std::strerror(rc);
        return;
    }
    // Set before the wait, so the destructor stops a server that never reports its display.
    pid_ = pid;

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    // Ends on the first newline, at the deadline, or on end-of-file or a read error, for example
    // when Xvfb exits early.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{p[0], POLLIN, 0};
        // A timeout or interrupted poll goes round again; `left` is recomputed each pass, so the
        // whole wait stays within kStartWait.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(p[0]);
    if (number.find('\n') == std::string::npos) {
        failure_ = "Xvfb did not report a display within 30 s";
        return;
    }
    // Only the text before the newline counts: "7\n" gives ":7".
    display_ = ":" + number.substr(0, number.find('\n'));
}

OwnXvfb::~OwnXvfb() {
    // No process to stop when the spawn failed.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Returns the pid once the server has exited and been collected, or -1 on error; either
        // way there is nothing left to wait for.
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace desktop_test
