// The recent conversation of one agent: the `messages` of the engine's
// `historyResult` event, oldest first (the engine keeps the newest 120), and
// the transcript of an Ask task link.
//
// Threads: the chats belong to the UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "model/enums.h"
#include "model/read_rules.h"

namespace model {

struct ChatMessage : Readable<ChatMessage> {
    Role role = Role::Agent;        // who said it; a message without role is the agent's
    std::string text;               // what was said
    std::optional<std::string> at;  // when, as the agent's transcript writes it; never parsed

    static const pv::json::Table<ChatMessage>& json_table();

    // {"role", "text", "at"} in that order, `at` null when absent (how a
    // saved Ask task keeps its transcript).
    pv::json::Ordered to_json() const;

    bool operator==(const ChatMessage&) const = default;
};

// The chat the panel shows for one agent (snake_case keys: a record of the
// desktop's own).
struct Chat : Readable<Chat> {
    std::string agent_id;               // whose conversation this is
    std::vector<ChatMessage> messages;  // oldest first
    bool supported = false;             // the engine can read this agent kind's conversations
    bool loading = false;               // waiting for the engine's history of this agent

    static const pv::json::Table<Chat>& json_table();
};

}  // namespace model
