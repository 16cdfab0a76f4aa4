// `pyrvane-engine attach <name>`: turns the terminal it runs in into a view of
// a hosted session. The user sees the session's screen at once (the host's
// redraw), then everything the program prints; every key typed goes to the
// program, and the terminal's size follows this terminal's. Any number of
// views may show one session; each is one output and one input client of the
// host (protocol.h).
//
// Threads: the main thread copies the output; forward_input and watch_size
// run detached and end with the process. They share nothing but the name.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/local_socket.h"

namespace pty::attach {

constexpr std::size_t kOutputChunk = 16384;                        // bytes copied to the terminal per read
constexpr std::size_t kInputChunk = 4096;                          // bytes of typed input per write
constexpr auto kSizeWatchPeriod = std::chrono::milliseconds(300);  // between two looks at the size
constexpr auto kClosingPause = std::chrono::seconds(2);            // the closing line stays this long

// What the size watch owns.
struct SizeWatch {
    std::string name;        // the session
    std::uint16_t cols = 0;  // the last size sent, when `set`
    std::uint16_t rows = 0;
    bool set = false;  // a size has been sent and this terminal's size was readable since
};

// Shows session `name` until its program ends (nothing) or it cannot be shown
// (the error). Either way it ends with a line "[Pyrvane] The session has
// ended." or "[Pyrvane] Couldn't show the session." on the standard output
// (after an error, the error with its causes goes to the standard error too)
// and kClosingPause. Errors: those of pty::connect ("invalid session name",
// "the session has ended", ...), "the session refused to show", the read and
// write errors of the streams. The terminal's modes are put back before the
// closing line; a terminal whose modes cannot be read (standard streams that
// are no terminal) is left alone and gets no resize.
pv::Status run(std::string_view name);

// Thread body: copies the standard input to the session's input stream until
// either ends or fails.
void forward_input(platform::LocalStream input);

// Thread body: every kSizeWatchPeriod, sends the terminal's size to the
// session when it has changed; ends when a resize is refused.
void watch_size(SizeWatch watch);

}  // namespace pty::attach
