// Debug lines on standard error, written only while PYRVANE_DEBUG is set (to
// any value): "pyrvane", a blank, the seconds since the process's start
// instant (width 8, 2 decimals), "s: " and the message.
//
//   pyrvane     0.00s: panel None -> Some(Inbox)
//
// Threads: any thread may write a line; lines are written whole.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace model {

// The process's start instant on the monotonic clock, taken at its first
// use from any thread and kept for the life of the process (the app log's
// uptime clock counts from it too).
std::chrono::steady_clock::time_point start_instant();

// True when PYRVANE_DEBUG is set.
bool debug_enabled();

// Writes one debug line when debug lines are on; otherwise does nothing.
void debug_line(std::string_view message);

// The line as written, with its line feed.
std::string format_debug_line(double seconds, std::string_view message);

}  // namespace model
