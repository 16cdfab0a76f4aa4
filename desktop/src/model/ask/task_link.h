// The link of an Ask turn to the task it started in an agent session, or to
// the prompt it sent to a running agent. It is saved with its conversation
// in ask-pyrvane.json and read back with every key optional.
//
// Its three times are UTC texts with a fraction of the second when that is
// not zero (format_rfc3339_utc_nanos); they are only ever compared as text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "model/agents/agent.h"
#include "model/agents/chat.h"
#include "model/read_rules.h"

namespace model {

struct TaskLink : Readable<TaskLink> {
    std::string kind;                       // agent kind of the task, or of the agent sent to
    std::string folder;                     // project folder; empty when the agent sent to has none
    std::string prompt;                     // what the agent was asked
    std::optional<std::string> session;     // session name the engine reported for the launch
    std::optional<std::string> agent_id;    // the watched agent: the one sent to, or the task's once seen
    std::optional<std::string> error;       // why the task did not start or the prompt did not go in
    bool in_terminal = false;               // started in a terminal window
    bool sign_in = false;                   // started in a terminal window so the user can sign in
    std::vector<std::string> images;        // paths of the images handed over with the prompt
    std::vector<ChatMessage> transcript;    // the task's chat as last seen
    bool sent = false;                      // sent to a running agent instead of starting a task
    std::optional<std::string> delivery;    // the engine's word that the sent prompt went in
    std::optional<std::string> send_key;    // UUID of one sent prompt
    std::optional<std::string> sent_at;     // when the prompt was sent
    std::optional<std::string> started_at;  // when the task was started
    std::optional<std::string> seen_at;     // when the task's agent was first seen
    bool unseen_logged = false;             // not saved: the "not seen after 60 s" note was logged

    static const pv::json::Table<TaskLink>& json_table();

    // All sixteen keys in table order, absent values as null.
    pv::json::Ordered to_json() const;

    // One line on what became of the link, judged against the watched
    // agents (in the order of the last snapshot): "couldn't start it: ...",
    // "needs sign-in in a terminal window", "running in a terminal window",
    // "Getting started (no agent seen yet)", "closed" or "agent Working".
    std::string status_text(std::span<const Agent> agents) const;

    // The link's agent: by agent_id when it has one, else the first agent
    // that matches its session, else none.
    const Agent* find_agent(std::span<const Agent> agents) const;

    // Equal when every field is, unseen_logged included.
    bool operator==(const TaskLink&) const = default;
};

}  // namespace model
