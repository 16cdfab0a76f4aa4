/*
 * Builds the plain-text diagnostics report from the view model plus DiagnosticsFacts.
 * diagnostics_text reads no clock. The caller computes the restart count with
 * restarts_in_last_five_minutes and passes it in as facts.recent_restarts. engine_health_debug
 * supplies the engine line.
 */
#include "app/diagnostics.h"

#include "app/report_helpers.h"
#include "model/agents/kinds.h"
#include "model/ask/tasks.h"

namespace app {

namespace {

// The age limit used by restarts_in_last_five_minutes.
constexpr std::chrono::seconds kRestartWindow{300};

}  // namespace

std::string engine_health_debug(const model::EngineHealth& health) {
    using State = model::EngineHealth::State;
    switch (health.state) {
        case State::Starting: return "Starting";
        case State::Ready: return "Ready";
        case State::Restarting: return "Restarting";
        case State::Failed: return "Failed(\"" + health.message + "\")";
    }
    // Reached only when state holds a value outside the enum, which is then reported as Starting.
    return "Starting";
}

std::size_t restarts_in_last_five_minutes(std::span<const std::chrono::steady_clock::time_point> log,
                                          std::chrono::steady_clock::time_point now) {
    std::size_t count = 0;
    for (const auto& at : log)
        if (std::chrono::duration_cast<std::chrono::seconds>(now - at) < kRestartWindow) ++count;
    return count;
}

std::string diagnostics_text(const model::Model& model, const DiagnosticsFacts& facts) {
    std::string out = "Vesmark Pyrvane 0.6.16 (Linux x86_64)\n";
    out += "Engine: " + engine_health_debug(model.engine) + "\n";
    out += "Engine restarts in the last 5 minutes: " + std::to_string(facts.recent_restarts) + "\n";
    std::vector<std::string> kinds;
    for (const auto& agent : model.agents) kinds.push_back(model::agent_display_name(agent.kind));
    out += "Agents: " + summarize_texts(std::move(kinds)) + "\n";
    std::string computer = "off";
    // Reads "off" when the preference is off, and "starting" until a computer status has arrived.
    if (model.prefs.computer_use) computer = model.computer ? model.computer->status : "starting";
    out += "Computer use: " + computer + "\n";
    out += std::string("Signed in to Vesmark: ") + (facts.signed_in ? "yes" : "no") + "\n";
    out += "Update: " +
           (model.system.update ? model.system.update->version +
                                      " (newer: " + (model.system.update->newer ? "true" : "false") + ")"
                                : std::string("not checked")) +
           "\n";
    out += "Installed at: " + facts.installed_at + "\n";
    out += "Ask Pyrvane tasks, newest first:\n";
    out += model::ask_tasks_report(model.assistant.turns, model.assistant.conversations, model.agents) + "\n";
    out += "Each agent:\n";
    std::string each;
    // Lines are joined with line feeds without a trailing one, which the next statement adds; with
    // no agents this section is an empty line.
    for (const auto& line : describe_sessions(model.agents)) {
        if (!each.empty()) each += '\n';
        each += line;
    }
    out += each + "\n";
    return out;
}

}  // namespace app
