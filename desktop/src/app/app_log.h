// The desktop's small diagnostic log, logs/app.log in the local product
// folder (beside the engine's log; the diagnostic report takes it in), and
// the uptime clock of the debug lines.
//
// Line: "<RFC 3339 UTC time> <message>\n"; the time has a fraction of a
// second only when it is not zero (up to nine digits, trailing zeros left
// out) and ends in "Z". An app.log of more than 1,000,000 bytes is moved to
// app-previous.log before the next line. Folders are made 0700, the file
// 0600; each line is one write in append mode, so no lock is needed.
//
// Logging never fails visibly: every file-system error is swallowed and a
// line that cannot be written is lost.
//
// Threads: any; meant for a handful of lines per Ask task.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::uintmax_t kLogLimit = 1'000'000;  // bytes of app.log kept before the move

// The time as the log writes it: 2026-01-31T09:05:00Z, 2026-01-31T09:05:00.25Z.
std::string format_log_time(std::chrono::system_clock::time_point at);

// Appends one line at the current time to <local product folder>/logs/app.log.
void append_log(std::string_view message);

// The same into `logs` at `at` (what append_log does, with its folder and clock given).
void append_log_to(const std::filesystem::path& logs, std::chrono::system_clock::time_point at,
                   std::string_view message);

// Seconds since the process's start instant (monotonic, taken at the first
// use of it); never goes back.
double uptime_seconds();

}  // namespace app
