/*
 * Checks, just before typing, that a scanned agent is still the same process and can be typed
 * into. check_agent_process compares start time, program name and terminal. check_pty_session adds
 * the session's facts, and check_group adds the terminal's foreground group. check_foreground
 * reads the process afresh and picks which check applies by route; each refusal is an error naming
 * "@handle".
 */
#include "launch/foreground.h"

#include <algorithm>
#include <variant>

#include "platform/ancestors.h"
#include "pty/client.h"

namespace launch {

std::string at_handle(const model::Agent& agent) { return "@" + agent.handle; }

pv::Status check_agent_process(const model::Agent& agent, const platform::ProcessInfo& process) {
    const std::string who = at_handle(agent);
    // A different start time under the same pid means the pid now belongs to another process.
    if (process.start != agent.start_time)
        return pv::Error(who + " has exited and another process took its place");
    // An empty recorded program name never matches, so such an agent always fails here.
    if (agent.program_name.empty() || agent.program_name != process.name)
        return pv::Error(who + " is no longer running its agent (the process now runs " +
                         (process.path ? *process.path : process.name) + ")");
    if (!agent.tty) return pv::Error(who + " has no terminal Pyrvane can type into");
    if (!process.tty || *process.tty != *agent.tty)
        return pv::Error(who + " is no longer on the terminal Pyrvane saw it in");
    return pv::ok();
}

pv::Status check_pty_session(const model::Agent& agent, const platform::ProcessInfo& process,
                             const model::Info& session, std::span<const std::uint32_t> ancestors) {
    PV_TRY(check_agent_process(agent, process));
    const std::string who = at_handle(agent);
    if (!session.alive) return pv::Error(who + "'s session has ended");
    // Both terminals must be known and equal; a missing one on either side fails.
    if (!session.child_tty || !agent.tty || *session.child_tty != *agent.tty)
        return pv::Error(who + " isn't on its session's console");
    // The session's child may be the agent itself or one of its ancestors, such as a shell that
    // started it.
    const bool ours = session.child_pid == agent.pid ||
                      std::find(ancestors.begin(), ancestors.end(), session.child_pid) != ancestors.end();
    if (!ours) return pv::Error(who + " isn't the program its session started");
    return pv::ok();
}

pv::Status check_group(const model::Agent& agent, const platform::ProcessInfo& process) {
    PV_TRY(check_agent_process(agent, process));
    const std::string who = at_handle(agent);
    // A foreground group of 0 means it is unknown, and that is refused.
    if (process.fg_pgrp == 0)
        return pv::Error("Pyrvane can't tell what's in the foreground of " + who +
                         "'s terminal, so it won't type there");
    if (process.fg_pgrp != process.pgrp)
        return pv::Error(
            who + " isn't in the foreground of its terminal (suspended, or something else is running there)");
    const std::string* route_tty = nullptr;
    if (auto* t = std::get_if<model::Route::Terminal>(&agent.route.via)) route_tty = &t->tty;
    if (auto* t = std::get_if<model::Route::Iterm>(&agent.route.via)) route_tty = &t->tty;
    // Terminal and Iterm routes hold a device path, so the agent's tty gets a "/dev/" prefix
    // before the compare, e.g. tty "ttys003" must match "/dev/ttys003".
    if (route_tty && "/dev/" + agent.tty.value_or("") != *route_tty)
        return pv::Error(who + "'s terminal tab changed");
    return pv::ok();
}

pv::Status check_foreground(const model::Agent& agent) {
    const auto process = platform::process_info(agent.pid);
    if (!process) return pv::Error(at_handle(agent) + " has exited");
    if (auto* p = std::get_if<model::Route::Pty>(&agent.route.via)) {
        auto session = pty::info(p->session);
        // A session that can't be asked fails with its own error, with "@handle's session" added
        // as context.
        if (!session.ok()) return std::move(session).error().context(at_handle(agent) + "'s session");
        const auto ancestors = platform::ancestor_pids(agent.pid);
        return check_pty_session(agent, *process, *session, ancestors);
    }
    // Console routes skip the foreground-group check.
    if (std::holds_alternative<model::Route::Console>(agent.route.via))
        return check_agent_process(agent, *process);
    return check_group(agent, *process);
}

}  // namespace launch
