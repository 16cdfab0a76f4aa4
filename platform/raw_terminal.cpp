#include "platform/raw_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {

namespace {

constexpr int kRestoringSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The modes to put back, shared with the signal handler: written before the
// handlers are installed, read only after `g_saved` says they are there.
struct Saved {
    int in_fd = -1;
    int out_fd = -1;
    termios in_mode{};
    termios out_mode{};
};
Saved g_modes;
std::atomic<bool> g_saved{false};
struct sigaction g_old_actions[std::size(kRestoringSignals)];

// Async-signal-safe: tcsetattr only. The output's modes first, so that when
// both descriptors are one terminal its input modes are what stays.
void put_back_modes() {
    if (!g_saved.exchange(false)) return;
    while (::tcsetattr(g_modes.out_fd, TCSADRAIN, &g_modes.out_mode) < 0 && errno == EINTR) {
    }
    while (::tcsetattr(g_modes.in_fd, TCSADRAIN, &g_modes.in_mode) < 0 && errno == EINTR) {
    }
}

void on_signal(int sig) {
    const int saved_errno = errno;
    put_back_modes();
    // Delivered again as it would have been without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved_errno;
}

}  // namespace

std::optional<TerminalSize> terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
    return TerminalSize{std::max<std::uint16_t>(ws.ws_col, 1), std::max<std::uint16_t>(ws.ws_row, 1)};
}

std::optional<RawTerminal> RawTerminal::enter(int in_fd, int out_fd) {
    termios in_mode{}, out_mode{};
    if (::tcgetattr(in_fd, &in_mode) != 0 || ::tcgetattr(out_fd, &out_mode) != 0) return std::nullopt;
    g_modes = Saved{in_fd, out_fd, in_mode, out_mode};
    g_saved.store(true);

    struct sigaction handler {};
    handler.sa_handler = on_signal;
    ::sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
        ::sigaction(kRestoringSignals[i], &handler, &g_old_actions[i]);

    termios raw_in = in_mode;
    ::cfmakeraw(&raw_in);
    raw_in.c_cc[VMIN] = 1;
    raw_in.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd, TCSADRAIN, &raw_in);
    // Read again: when both are one terminal the output's modes are the input's now.
    termios raw_out{};
    if (::tcgetattr(out_fd, &raw_out) == 0) {
        raw_out.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(out_fd, TCSADRAIN, &raw_out);
    }
    RawTerminal t;
    t.active_ = true;
    return t;
}

RawTerminal::RawTerminal(RawTerminal&& other) noexcept : active_(std::exchange(other.active_, false)) {}

RawTerminal::~RawTerminal() { restore(); }

void RawTerminal::restore() {
    if (!std::exchange(active_, false)) return;
    put_back_modes();
    for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i)
        ::sigaction(kRestoringSignals[i], &g_old_actions[i], nullptr);
}

}  // namespace platform
