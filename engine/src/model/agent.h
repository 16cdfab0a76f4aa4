// One watched coding-agent session as the engine reports it. Session discovery
// builds the whole list afresh on every scan; the `agents` subcommand prints it
// (pretty, keys in record order) and the snapshot event carries it (as a value,
// keys sorted). Every one of the 27 keys is always written, an absent value as
// null. The engine never reads the record back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "model/choices.h"
#include "model/enums.h"
#include "model/route.h"

namespace model {

struct Agent {
    std::string id;                          // unique in the list, stable while the session lives
    AgentKind kind = AgentKind::Claude;      // which coding agent
    std::string handle;                      // short label for people, unique in the list ("codex-app-1")
    std::uint32_t pid = 0;                   // the agent's process; 0 when it has none of its own
    std::uint64_t start_time = 0;            // "startTime": process start, whole s since the epoch; 0 without
    std::optional<std::string> tty;          // the agent's terminal
    std::optional<std::string> cwd;          // the agent's working folder
    std::optional<std::string> project;      // the project's name for display
    std::optional<std::string> title;        // the session's title
    std::optional<std::string> session_id;   // "sessionId": the agent's own session id
    AgentState state = AgentState::Unknown;  // the session's state
    std::optional<std::uint64_t> state_since;         // "stateSince": since when, ms since the epoch
    std::optional<std::string> last_message;          // "lastMessage": the agent's last message
    std::optional<std::string> question;              // the open question
    std::optional<QuestionKind> question_kind;        // "questionKind": the open question's kind
    std::optional<std::string> question_detail;       // "questionDetail": further detail of it
    std::optional<std::string> prompt_id;             // "promptId": an answer to the agent must name it
    std::optional<Choices> choices;                   // options offered with the open question
    std::optional<std::string> bus_id;                // "busId": the agent's id on the maker's bus
    SessionMatch session_match = SessionMatch::None;  // "sessionMatch": how surely the session was tied
    std::optional<std::string> source;                // desktop app's name for an app session ("Codex app")
    bool live = false;                                // a running process backs the session
    std::optional<HostApp> host;                      // the application hosting the agent's terminal
    std::optional<TmuxPane> tmux;                     // the tmux pane the agent runs in
    bool can_reply = false;                           // "canReply": exactly when `route` is not none
    Route route;                                      // how the engine reaches the terminal; none by default
    StateSource state_source = StateSource::None;     // "stateSource": where `state` came from

    // Session discovery's own bookkeeping: never written, but compared by
    // agents_equal like every other member.
    std::string program_name;                              // name of the agent's program
    std::optional<std::string> console_tty;                // terminal id of the console, when there is one
    std::optional<std::filesystem::path> transcript_path;  // the session's transcript file

    pv::json::Ordered serialize() const;  // the 27 keys in record order
    pv::json::Sorted to_value() const;    // the 27 keys, sorted when written
    // The list as the `agents` subcommand prints it (without the final line break).
    static std::string serialize_list_pretty(const std::vector<Agent>& agents);

    // Every member, the unwritten ones included; paths compare by component.
    bool operator==(const Agent&) const = default;
};

// True when both lists hold equal agents in the same order. Lists of
// different lengths are unequal.
bool agents_equal(const std::vector<Agent>& a, const std::vector<Agent>& b);

}  // namespace model
