// The state of the Ask panel in the view model: the current conversation's
// turns, the saved conversations, the task an answer asked for, the agent
// chat being watched and the pictures attached to the next question.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/agents/chat.h"
#include "model/ask/ask.h"
#include "model/read_rules.h"

namespace model {

struct AssistantModel {
    std::vector<AssistantTurn> turns;           // the current conversation, in asking order
    bool asking = false;                        // an answer is streaming in
    std::optional<PendingTask> pending_task;    // a task waiting to be started
    std::vector<Conversation> conversations;    // the saved conversations
    bool ask_pyrvane_instead = false;           // the composer asks the maker's AI, not the reply agent
    std::optional<Chat> watched;                // an agent chat the panel follows
    std::vector<std::string> attachments;       // paths of the stored picture copies, at most 6
    std::optional<std::string> attach_problem;  // the line under the attachments

    // Saved view models: the keys above under their member names.
    static const pv::json::Table<AssistantModel>& json_table();
};

}  // namespace model
