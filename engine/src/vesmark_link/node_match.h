// Joining the engine's agents with the core link's terminal nodes: which node
// an agent runs in, and what the node tells about the agent (its title, its
// attention request, and, once paired, that replies go through the core).
// Both are pure functions.
#pragma once

#include <vector>

#include "model/agent.h"
#include "vesmark_link/link_status.h"
#include "vesmark_link/terminal_node.h"

namespace vesmark_link {

// The app name of agents hosted by the maker's desktop app.
inline constexpr std::string_view kHostApp = "Vesmark";

// The node of `agent` in `nodes`, or null. Only agents hosted by "Vesmark"
// match: by the host's node id (and canvas, when known); else, for an agent
// with a folder, by the agent's vesmark route, or by the one node in its
// folder whose harness names the agent's kind (or the folder's only node
// when it names no harness).
const TerminalNode* match_node(const std::vector<TerminalNode>& nodes, const model::Agent& agent);

// For each agent with a node: the node's title when the agent has none; the
// node's "needs-user" status as needs_input with its attention text as the
// question; and, when the link is paired, the vesmark route to the node with
// canReply. Nothing changes when the link lists no nodes.
void annotate_agents(std::vector<model::Agent>& agents, const LinkStatus& link);

}  // namespace vesmark_link
