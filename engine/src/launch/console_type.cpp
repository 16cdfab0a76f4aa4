/*
 * Runs a fresh copy of the engine as a helper that types into an agent's console, and turns how it
 * ended into a TypingStatus: done, an uncertain error when the typing may have happened, or a
 * plain error.
 */
#include "launch/console_type.h"

#include <filesystem>

#include "run/run_helper.h"

namespace launch {

std::vector<std::string> console_type_args(const model::Agent& agent, std::string_view mode,
                                           std::string_view payload) {
    return {"console-type",
            std::to_string(agent.pid),
            std::to_string(agent.start_time),
            agent.kind == model::AgentKind::Codex ? "codex" : "",
            std::string(mode),
            std::string(payload)};
}

TypingStatus console_type(const std::string& engine, const model::Agent& agent, std::string_view mode,
                          std::string_view payload) {
    run::Command cmd;
    cmd.program = engine;
    cmd.args = console_type_args(agent, mode, payload);
    auto out = run::run_helper(cmd, kConsoleTypeLimit);
    // A timeout is uncertain because the helper was stopped partway and may already have typed;
    // any other run failure is a plain error.
    if (!out.ok()) {
        if (run::is_timed_out(out.error()))
            return TypingStatus::uncertain(
                pv::Error("Pyrvane's typing helper " + out.error().message + "; check the agent's terminal"));
        return std::move(out).error();
    }
    if (out->status == 0) return {};
    // Exit 3 keeps the trimmed standard error as it is, even when empty; other codes use a fixed
    // sentence when it is empty.
    std::string text = trimmed(out->stderr);
    if (out->status == 3) return TypingStatus::uncertain(pv::Error(text));
    if (text.empty()) text = "couldn't type into the agent's console";
    return pv::Error(text);
}

TypingStatus console_type(const model::Agent& agent, std::string_view mode, std::string_view payload) {
    std::error_code ec;
    // The running engine's own file, read through /proc, so the helper is the same build as the
    // caller.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return pv::Error::from_errno("finding the engine program", ec.value());
    return console_type(self.string(), agent, mode, payload);
}

}  // namespace launch
