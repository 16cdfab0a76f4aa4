// How the engine reaches an agent process's terminal and which application
// shows it: a hosted pty session around the agent or one of its ancestors, a
// tmux pane on the agent's terminal, or nothing the engine can type into (a
// plain terminal). And the maker's canvas and node, when the maker's desktop
// app hosts the agent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/pty_records.h"
#include "model/route.h"
#include "procs/process_tree.h"

namespace procs {

// tmux panes by their terminal name ("pts/4").
using TmuxPanes = std::unordered_map<std::string, model::TmuxPane>;
// tmux clients by (socket, session name) -> the client's pid.
using TmuxClients = std::map<std::pair<std::optional<std::string>, std::string>, std::uint32_t>;

// What the scan knows of the terminals around all its agents.
struct Terminals {
    const ProcTable& table;                           // this scan's processes
    const std::vector<model::Session>& pty_sessions;  // live hosted sessions, in listing order
    const TmuxPanes& panes;                           // tmux panes of this scan
    const TmuxClients& clients;                       // tmux clients of this scan
};

struct Reach {
    model::Route route;                   // pty, tmux or none
    std::optional<model::TmuxPane> tmux;  // the pane on the agent's terminal, whatever the route
    std::optional<model::HostApp> host;   // the application showing the terminal
};

// The app name of the maker's desktop app, whose agents carry a canvas and node.
inline constexpr std::string_view kVesmarkApp = "Vesmark";

// The value of `name` in an environment block ("NAME=value" entries): the
// first entry that is valid UTF-8 and starts with the name and '=' followed
// by at least one character.
std::optional<std::string> env_var(const std::vector<std::string>& env, std::string_view name);

// The first hosted session, in listed order, whose child is the agent
// itself or one of its ancestors (pid and start both equal). Each session is
// tried against the agent and then its ancestors before the next one.
const model::Session* hosting_session(const Terminals& t, const ProcEntry& agent);

// Route, pane and host of `agent`. A hosted session gives route pty and no
// host. Else a pane on the agent's terminal gives route tmux, and the host is
// the terminal of the pane's client (matched by socket and session name);
// without a pane, the host is the terminal among the agent's own ancestors.
// Every other agent has route none: this system cannot type into a plain
// terminal. When the host is kVesmarkApp, its canvas and node come from `env`
// (the agent's environment; nullptr when unknown).
Reach agent_reach(const Terminals& t, const ProcEntry& agent, const std::vector<std::string>* env);

// Fills the canvas from VESMARK_BUS_CANVAS when it is shaped like a UUID (36
// bytes, '-' at 8, 13, 18 and 23, hex digits elsewhere), and then the node
// from VESMARK_BUS_NODE when it is shorter than 129 bytes.
void add_canvas(model::HostApp& host, const std::vector<std::string>& env);

}  // namespace procs
