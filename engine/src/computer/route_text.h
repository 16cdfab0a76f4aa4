// The key of an agent's delivery route: one short text, equal for two agents
// exactly when the engine reaches them through the same terminal.
#pragma once

#include <string>

#include "model/agent.h"

namespace computer {

// By the route's kind:
//   vesmark            "vesmark:" + nodeId
//   tmux               "tmux:" + socket + ":" + paneId, the socket written as
//                      None or Some("...") with ", \ and control characters
//                      escaped by a backslash; the agent's id without a pane
//   cmux               "cmux:" + surface
//   terminal, iterm    "tty:" + tty
//   pty                "pty:" + session
//   console            "console:" + host in decimal
//   none               the agent's id
std::string route_text(const model::Agent& agent);

}  // namespace computer
