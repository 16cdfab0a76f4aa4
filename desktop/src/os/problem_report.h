// Sends the user's logs through the engine's `report` subcommand: the
// diagnostics text goes to its standard input, and the last line of its
// standard output is the JSON outcome ({"sent", "code", "saved", "error"}).
//
// Stdin is written from a second thread while this one reads, so an engine
// that prints more than a pipe holds before it reads cannot deadlock us; an
// engine still running after five minutes is ended and the call fails.
//
// Threads: the logs-report worker; blocks until the engine has ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/result.h"

namespace os {

inline constexpr std::string_view kAppVersion = "0.6.16";
inline constexpr std::string_view kReportUnclear = "Pyrvane's engine didn't say how sending the logs went";
inline constexpr std::chrono::minutes kReportLimit{5};

pv::Result<pv::json::Value> send_problem_report(std::string_view diagnostics,
                                                const std::optional<std::string>& token,
                                                std::chrono::milliseconds limit = kReportLimit);

// The outcome in the engine's output: its last line as JSON.
pv::Result<pv::json::Value> report_outcome(std::string_view output);

}  // namespace os
