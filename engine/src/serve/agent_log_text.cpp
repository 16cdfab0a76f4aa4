/*
 * Builds an agent's log line from parts that stay empty when absent: the pane part exists only for
 * a tmux pane, and the host part only with a host. The state's name comes from kAgentStateNames,
 * indexed by the enum value.
 */
#include "serve/agent_log_text.h"

#include <fmt/format.h>

namespace serve {

std::string agent_log_text(const model::Agent& agent) {
    std::string pane;
    if (agent.tmux) {
        pane = " pane ";
        if (agent.tmux->socket) pane += "-L " + *agent.tmux->socket + " ";
        pane += agent.tmux->target;
    }
    std::string host;
    if (agent.host) host = " in " + agent.host->app;
    return fmt::format("{} via {}{}{} ({})", agent.id, agent.route.via_word(), pane, host,
                       model::kAgentStateNames[static_cast<std::size_t>(agent.state)]);
}

}  // namespace serve
