// The desktop's copy of one agent session that the engine watches. Every
// snapshot event carries the full list; Agent::collect_valid reads it and
// drops the entries that do not read. The desktop never writes an Agent.
//
// Threads: the model's agent list belongs to the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/agents/choices.h"
#include "model/enums.h"
#include "model/read_rules.h"

namespace model {

// The application that hosts a session. The engine also sends `canvas` and
// `node`; the desktop skips them.
struct HostApp : Readable<HostApp> {
    std::string app;          // the host application's name
    std::int64_t pid = 0;     // its process id
    std::string bundle_path;  // its install path

    static const pv::json::Table<HostApp>& json_table();
};

// The tmux pane of a session.
struct TmuxPane : Readable<TmuxPane> {
    std::optional<std::string> socket;  // the tmux server's socket
    std::string target;                 // "<session>:<window>.<pane>"
    std::string pane_id;                // the pane's id

    static const pv::json::Table<TmuxPane>& json_table();
};

// How the engine reaches a session's terminal. The engine's route has more
// keys for some kinds of route; the desktop reads only these.
struct Route : Readable<Route> {
    std::string via;                     // vesmark, tmux, cmux, terminal, iterm, pty, console or none
    std::optional<std::string> session;  // for via pty, the hosted session's name

    static const pv::json::Table<Route>& json_table();
};

struct Agent : Readable<Agent> {
    std::string id;                              // the engine's session id; key of every look-up
    std::string kind;                            // agent kind id as sent (claude, codex, ...)
    std::string handle;                          // short name, shown as @handle
    std::int64_t pid = 0;                        // the agent's process id
    std::optional<std::string> tty;              // the engine's id of the agent's terminal
    std::optional<std::string> cwd;              // working folder
    std::optional<std::string> project;          // project name
    std::optional<std::string> title;            // session title
    std::optional<std::string> session_id;       // the agent's own session id
    AgentState state = AgentState::Unknown;      // the session's state
    std::optional<double> state_since;           // ms since the Unix epoch when the state began
    std::optional<std::string> last_message;     // the agent's last message
    std::optional<std::string> question;         // text of the open question
    std::optional<std::string> question_kind;    // permission, plan, choice or other, as sent
    std::optional<std::string> question_detail;  // further text of the question
    std::optional<std::string> prompt_id;        // id of the open prompt; an answer quotes it
    std::optional<Choices> choices;              // the question's options
    std::optional<std::string> bus_id;           // the session's id on the maker's bus
    std::optional<std::string> session_match;    // exact, guessed, ambiguous or none, as sent
    std::optional<std::string> source;           // a label the engine sets, carried unchanged
    std::optional<bool> live;                    // the engine's live flag; none when not sent
    std::optional<HostApp> host;                 // the application hosting the session
    std::optional<TmuxPane> tmux;                // the session's tmux pane
    bool can_reply = false;                      // the session takes a typed reply
    std::optional<Route> route;                  // how the engine reaches the terminal
    std::string state_source;                    // hook, transcript or none, as sent

    static const pv::json::Table<Agent>& json_table();

    // The agents of a snapshot's `agents` value (null when the key is
    // missing), in order; an entry that does not read is dropped silently.
    static std::vector<Agent> collect_valid(const Value* agents);

    // True when the session name refers to this agent: its tmux target is
    // "<name>:..." or its route is a pty session of that name.
    bool matches_session(std::string_view name) const;

    // True when the open question can be answered in place: a plan or
    // permission question, or a choice question with at least one question in
    // its choices; state needs_input; a prompt id; and a route via pty, tmux,
    // cmux, iterm or console.
    bool can_answer_question() const;

    // Sorts agents into panel order: live agents that need input, then
    // waiting, then working, then idle and unknown together, then every agent
    // that is not live; within a rank the newer stateSince first (none counts
    // as 0). Equal agents keep their order.
    static void sort_for_panel(std::vector<Agent>& agents);

    // The folder as the screens show it: "~" for a leading home folder (a plain
    // byte comparison), or none without a folder.
    std::optional<std::string> short_cwd(std::string_view home) const;
};

// True when the agent counts as live: its `live` is absent or true.
inline bool is_live(const Agent& agent) { return agent.live.value_or(true); }

// The agent's stateSince (0 without one) as a key whose integer order is the
// IEEE total order of the doubles: NaNs sort past the infinities, so sorts
// stay well defined whatever the engine sent.
std::int64_t state_since_order(const Agent& agent);

// The first agent whose id equals `id`, or null.
const Agent* agent_by_id(std::span<const Agent> agents, std::string_view id);

}  // namespace model
