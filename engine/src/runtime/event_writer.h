// The one writer of the engine's event lines on standard output, and of its log
// lines on standard error. Both may be called from any thread: each line is
// written whole under its stream's lock, so lines of different threads never
// interleave.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace runtime {

// An event: a JSON object with a "type" member. Its keys (and those of every
// object inside it) come out in ascending byte order.
using EngineEvent = pv::json::Sorted;

// The lock every writer to standard output takes.
std::mutex& stdout_mutex();

// Writes the event as one compact line and flushes. A failed write (the desktop
// closed its end) is dropped: the caller goes on as if the line was written.
void write_event(const EngineEvent& event);

// The time of a log line: UTC in RFC 3339 form, the nanoseconds only when not
// zero and without trailing zeros ("2026-01-02T03:04:05.5Z"); empty past 9999.
std::string log_time_text(std::timespec ts);

// Writes "<time> <message>\n" to standard error in one write.
void log_text(std::string_view message);

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
    log_text(fmt::format(format, std::forward<Args>(args)...));
}

// A line on standard error without the time, written whole: the two reports
// that the desktop's log shows as they are ("pyrvane-engine: bad request (...)").
void write_stderr_line(std::string_view line);

}  // namespace runtime
