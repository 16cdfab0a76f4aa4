// The diagnostics text that "Send Logs" uploads: the program and platform,
// the engine's health and recent restarts, the agents per kind, computer
// use, the account, the update, where the program is installed, the Ask
// tasks and one line per agent. Every line ends with a line feed.
//
// Threads: any; pure.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/view_model.h"

namespace app {

// What the text needs besides the view model.
struct DiagnosticsFacts {
    std::size_t recent_restarts = 0;  // engine restarts less than 300 whole seconds old
    bool signed_in = false;           // an account session is present
    std::string installed_at;         // the running program's folder, empty when unknown
};

// "Starting", "Ready", "Restarting" or Failed("<message>").
std::string engine_health_debug(const model::EngineHealth& health);

// The restarts in `log` that are less than 300 whole seconds older than `now`.
std::size_t restarts_in_last_five_minutes(std::span<const std::chrono::steady_clock::time_point> log,
                                          std::chrono::steady_clock::time_point now);

std::string diagnostics_text(const model::Model& model, const DiagnosticsFacts& facts);

}  // namespace app
