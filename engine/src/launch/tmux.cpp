/*
 * Runs tmux commands against an agent's pane on that pane's socket, refusing any tmux server not
 * owned by this user. tmux_capture is the base for one-shot commands: it checks ownership, puts
 * the socket arguments first, runs the helper under kTmuxLimit and turns a nonzero exit into an
 * error naming the subcommand. Typing goes through tmux_status instead, whose helper can report
 * that a failure's effect is uncertain. tmux_send_text types literal text, waits kTmuxEnterDelay,
 * then sends Enter; tmux_pane_tty checks that the pane still sits on the agent's recorded
 * terminal.
 */
#include "launch/tmux.h"

#include <algorithm>
#include <thread>

#include "launch/foreground.h"

namespace launch {

namespace {

// Strips every leading "/dev/", so "/dev/pts/3" becomes "pts/3", the form this code compares
// against the agent's recorded tty.
std::string strip_dev(std::string text) {
    while (text.rfind("/dev/", 0) == 0) text.erase(0, 5);
    return text;
}

pv::Status check_own_server(const std::optional<std::string>& socket) {
    if (!procs::own_tmux_server(socket)) return pv::Error("the tmux server belongs to another user");
    return pv::ok();
}

// tmux takes a trailing ";" of an argument as the end of a command and drops
// it ("\;" keeps the ";"), so a text or key that ends with one is escaped.
std::string keep_semicolon(std::string arg) {
    // Example: "ls;" becomes "ls\;", and an empty text is left alone.
    if (!arg.empty() && arg.back() == ';') arg.insert(arg.size() - 1, 1, '\\');
    return arg;
}

}  // namespace

pv::Result<run::HelperOutput> tmux_capture(const model::TmuxPane& pane,
                                           const std::vector<std::string>& args) {
    PV_TRY(check_own_server(pane.socket));
    run::Command cmd = procs::tmux_socket_args(pane.socket);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    auto out = PV_TRY(run::run_helper(cmd, kTmuxLimit));
    if (out.status != 0)
        return pv::Error("tmux " + (args.empty() ? std::string() : args[0]) +
                         " failed: " + trimmed(out.stderr));
    return out;
}

pv::Status tmux_run(const model::TmuxPane& pane, const std::vector<std::string>& args) {
    PV_TRY(tmux_capture(pane, args));
    return pv::ok();
}

TypingStatus tmux_status(const model::TmuxPane& pane, const std::vector<std::string>& args) {
    if (auto own = check_own_server(pane.socket); !own.ok()) return own;
    run::Command cmd = procs::tmux_socket_args(pane.socket);
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    bool uncertain = false;
    auto out = run_typing_helper(cmd, kTmuxLimit, true, &uncertain);
    // When the helper sets `uncertain`, the keys may have reached the pane anyway, so the failure
    // is marked uncertain rather than plain.
    if (!out.ok())
        return uncertain ? TypingStatus::uncertain(std::move(out).error())
                         : TypingStatus(std::move(out).error());
    if (out->status != 0)
        return pv::Error("tmux send-keys failed for " + pane.pane_id + ": " + trimmed(out->stderr));
    return {};
}

TypingStatus tmux_send_text(const model::TmuxPane& pane, std::string_view text) {
    std::string line(text);
    // Newlines and carriage returns become spaces so the text cannot submit part-way; only the
    // Enter sent below submits it.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    // "-l" types the text literally instead of as key names, and "--" stops a text beginning with
    // "-" from being read as an option.
    if (auto typed = tmux_status(pane, {"send-keys", "-t", pane.pane_id, "-l", "--", keep_semicolon(line)});
        !typed.ok())
        return typed;
    std::this_thread::sleep_for(kTmuxEnterDelay);
    if (auto enter = tmux_status(pane, {"send-keys", "-t", pane.pane_id, "Enter"}); !enter.ok())
        return enter_failed_error(enter.error());
    return {};
}

TypingStatus tmux_send_key(const model::TmuxPane& pane, std::string_view key) {
    return tmux_status(pane, {"send-keys", "-t", pane.pane_id, keep_semicolon(std::string(key))});
}

pv::Status tmux_pane_tty(const model::Agent& agent, const model::TmuxPane& pane) {
    auto out = PV_TRY(tmux_capture(pane, {"display-message", "-p", "-t", pane.pane_id, "#{pane_tty}"}));
    const std::string tty = strip_dev(trimmed(out.stdout));
    // An agent with no recorded tty also counts as a changed pane.
    if (!agent.tty || *agent.tty != tty) return pv::Error(at_handle(agent) + "'s tmux pane changed");
    return pv::ok();
}

}  // namespace launch
