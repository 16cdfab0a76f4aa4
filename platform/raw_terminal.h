// The user's terminal as a view of another program's terminal: raw keys in,
// bytes out unchanged, and its size in character cells.
//
// Raw mode: no line editing, no echo, no signals from keys (Ctrl-C reaches
// the program behind the view as a byte), no translation of input or output
// (a line feed is not turned into carriage return and line feed: the program's
// own terminal has done that already). The modes found at the start come back
// when the RawTerminal goes, and also when the process is ended by SIGHUP,
// SIGINT, SIGQUIT or SIGTERM, which are then delivered as they would have been.
//
// Threads: at most one RawTerminal exists at a time (the signal handlers keep
// its saved modes); make and destroy it on one thread.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace platform {

// A terminal's size in character cells.
struct TerminalSize {
    std::uint16_t cols = 0;  // at least 1
    std::uint16_t rows = 0;  // at least 1
};

// The size of the terminal behind `fd` (each side raised to at least 1);
// none when `fd` is no terminal.
std::optional<TerminalSize> terminal_size(int fd);

class RawTerminal {
public:
    // Puts the terminals of `in_fd` and `out_fd` in raw mode when the modes of
    // both can be read; none, with nothing changed, when either is no terminal.
    static std::optional<RawTerminal> enter(int in_fd, int out_fd);

    RawTerminal(RawTerminal&& other) noexcept;
    RawTerminal& operator=(RawTerminal&&) = delete;
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Puts the old modes back (restore).
    ~RawTerminal();

    // Puts the old modes back and the signal dispositions found at the start;
    // later calls do nothing.
    void restore();

private:
    RawTerminal() = default;

    bool active_ = false;  // the modes are ours to put back
};

}  // namespace platform
