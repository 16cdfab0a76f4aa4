/*
 * Brings an agent's window to the front, choosing how by its route. A pty session raises the
 * window of a live attached client or opens a new terminal on the session, and a tmux pane selects
 * its window and pane, or attaches a new terminal when no host shows it. A console raises its
 * host's window, and other routes raise the host or open its canvas. tmux_attach_command and
 * attach_tmux_pane build and run the attach command used for a tmux pane without a window.
 */
#include "launch/focus.h"

#include <variant>

#include "common/proc_time.h"
#include "launch/tmux.h"
#include "platform/raise_terminal_window.h"
#include "platform/shell_open.h"
#include "pty/client.h"
#include "pty/terminal_tab.h"

namespace launch {

namespace {

// A window of a live attached client, else a new terminal window.
pv::Status focus_pty(const std::string& session) {
    const auto clients = PV_TRY(pty::client_pids(session));
    for (std::uint32_t pid : clients) {
        // Clients are tried in the order the session lists them; dead ones are skipped, and the
        // first window that rises ends the search.
        if (!pv::process_alive(static_cast<int>(pid))) continue;
        if (platform::raise_terminal_window(pid).ok()) return pv::ok();
    }
    // With no client window raised, a new terminal window is opened on the session.
    return pty::host::open_in_terminal(session);
}

pv::Status focus_host(const model::Agent& agent) {
    // An agent without a host has nothing to raise, so this succeeds.
    if (!agent.host) return pv::ok();
    if (agent.host->canvas) {
        // A host with a canvas is shown by opening the canvas URL instead of raising a window.
        auto opened = platform::shell_open("vesmark://canvas/" + *agent.host->canvas);
        if (!opened.ok()) return std::move(opened).error().context("Vesmark didn't open the canvas");
        return pv::ok();
    }
    return platform::raise_terminal_window(agent.host->pid);
}

pv::Status focus_tmux(const model::Agent& agent) {
    if (!agent.tmux) return pv::Error("agent is not in tmux");
    const model::TmuxPane& pane = *agent.tmux;
    // No terminal window shows the session: a new one attaches to it.
    if (!agent.host) return attach_tmux_pane(agent);
    // The window is the target up to its last dot, e.g. target "work:2.1" selects window "work:2";
    // a target with no dot is used whole.
    const auto dot = pane.target.rfind('.');
    const std::string window = dot == std::string::npos ? pane.target : pane.target.substr(0, dot);
    PV_TRY(tmux_capture(pane, {"select-window", "-t", window}));
    PV_TRY(tmux_run(pane, {"select-pane", "-t", pane.pane_id}));
    return pv::ok();
}

}  // namespace

std::vector<std::string> tmux_attach_command(const model::TmuxPane& pane) {
    run::Command cmd = procs::tmux_socket_args(pane.socket);
    std::vector<std::string> argv{cmd.program};
    argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
    argv.insert(argv.end(), {"attach-session", "-t", pane.target});
    return argv;
}

pv::Status attach_tmux_pane(const model::Agent& agent) {
    if (!agent.tmux) return pv::Error("agent is not in tmux");
    const model::TmuxPane& pane = *agent.tmux;
    // has-session runs first, so a missing session fails here and no terminal is opened.
    PV_TRY(tmux_run(pane, {"has-session", "-t", pane.target}));
    return pty::host::open_command_in_terminal("@" + agent.handle, tmux_attach_command(pane));
}

pv::Status focus_agent(const model::Agent& agent) {
    const auto& via = agent.route.via;
    // The Route::Vesmark route has no window to raise and succeeds at once.
    if (std::holds_alternative<model::Route::Vesmark>(via)) return pv::ok();
    if (auto* p = std::get_if<model::Route::Pty>(&via)) return focus_pty(p->session);
    if (std::holds_alternative<model::Route::Tmux>(via)) return focus_tmux(agent);
    // A console agent without a host passes pid 0 to raise_terminal_window.
    if (std::holds_alternative<model::Route::Console>(via))
        return platform::raise_terminal_window(agent.host ? agent.host->pid : 0);
    // none, and the routes of other systems' terminals, which are not
    // produced here: the host's window or canvas
    return focus_host(agent);
}

}  // namespace launch
