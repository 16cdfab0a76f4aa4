// The tmux program and its servers: where tmux is, the command for one
// server, and the panes and attached clients of every running server, for the
// session scan: an agent on a pane's terminal is reached through tmux, and
// the client showing that session tells which terminal shows the agent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procs/agent_reach.h"
#include "procs/process_tree.h"
#include "run/run_helper.h"

namespace procs {

// The tmux program: the first existing of the usual places, else the bare
// name "tmux" for the search path. Computed once per process.
const std::string& find_tmux();

// A command for tmux, its locale made UTF-8 when the environment's is not.
run::Command tmux_command();
// The same from given values of LC_ALL, LC_CTYPE and LANG (null: not set).
run::Command tmux_command(const char* lc_all, const char* lc_ctype, const char* lang);

// tmux_command with "-S <socket>" for a path, "-L <socket>" for a name, and
// nothing for the default server.
run::Command tmux_socket_args(const std::optional<std::string>& socket);

// False for a server socket given as a path that another user owns (names
// after "-L" and the default server live in this user's own tmux folder).
bool own_tmux_server(const std::optional<std::string>& socket);

constexpr auto kTmuxListLimit = std::chrono::seconds(2);  // per listing command

struct TmuxLists {
    procs::TmuxPanes panes;      // by terminal name ("pts/4")
    procs::TmuxClients clients;  // by (socket, session name): the first client listed
};

// The servers among `table`: processes named "tmux" or "tmux: ...", else
// whose program is tmux; each distinct socket (the word after the first
// "-L" or "-S"; none for the default server) once, in pid order.
std::vector<std::optional<std::string>> tmux_servers(const procs::ProcTable& table);

// Adds one server's "list-panes" and "list-clients" output to `lists`.
// Pane lines: "<tty>\t<pane id>\t<target>" (exactly three fields); client
// lines: "<pid>\t<session name>".
void read_tmux_panes(std::string_view out, const std::optional<std::string>& socket, TmuxLists& lists);
void read_tmux_clients(std::string_view out, const std::optional<std::string>& socket, TmuxLists& lists);

// Lists every server's panes and clients, 2 s per command; a server that
// does not answer adds nothing. No tmux command runs when no server does.
TmuxLists tmux_panes(const procs::ProcTable& table);

}  // namespace procs
