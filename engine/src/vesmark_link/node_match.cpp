/*
 * Matches engine agents to listed terminal nodes and copies the nodes' facts onto them. match_node
 * tries the host's node id first, then the agent's stored route, then a search by folder and
 * harness. It returns a pointer into the given vector, valid only while that vector is unchanged.
 * annotate_agents runs it for each agent against the link's last listing.
 */
#include "vesmark_link/node_match.h"

#include <variant>

namespace vesmark_link {

namespace {

bool harness_fits(const TerminalNode& node, const model::Agent& agent) {
    // This is a substring test: the node's harness text only needs to contain the word for the
    // agent's kind.
    return node.harness && node.harness->find(model::word(agent.kind)) != std::string::npos;
}

bool on_canvas(const TerminalNode& node, const std::optional<std::string>& canvas) {
    // An unknown canvas places no restriction.
    return !canvas || node.canvas_id == *canvas;
}

bool in_folder(const TerminalNode& node, const std::string& cwd) { return node.cwd && *node.cwd == cwd; }

}  // namespace

const TerminalNode* match_node(const std::vector<TerminalNode>& nodes, const model::Agent& agent) {
    // Agents with no host, or with a host other than kHostApp, never match.
    if (!agent.host || agent.host->app != kHostApp) return nullptr;
    const std::optional<std::string>& canvas = agent.host->canvas;
    // A host node id is decisive; if that node is not listed on the allowed canvas, no other rule
    // is tried.
    if (const std::optional<std::string>& node_id = agent.host->node) {
        for (const TerminalNode& n : nodes)
            if (n.id == *node_id && on_canvas(n, canvas)) return &n;
        return nullptr;
    }
    if (!agent.cwd) return nullptr;
    const std::string& cwd = *agent.cwd;

    // The route's canvas, node id and folder must all agree; a node naming another harness fails,
    // while one naming none passes.
    if (const auto* route = std::get_if<model::Route::Vesmark>(&agent.route.via)) {
        for (const TerminalNode& n : nodes)
            if (on_canvas(n, canvas) && n.canvas_id == route->canvas_id && n.id == route->node_id &&
                in_folder(n, cwd) && (!n.harness || harness_fits(n, agent)))
                return &n;
        return nullptr;
    }

    const TerminalNode* fitting = nullptr;
    std::size_t fits = 0;
    const TerminalNode* only = nullptr;
    std::size_t candidates = 0;
    for (const TerminalNode& n : nodes) {
        if (!on_canvas(n, canvas) || !in_folder(n, cwd)) continue;
        ++candidates;
        only = &n;
        if (harness_fits(n, agent)) {
            ++fits;
            fitting = &n;
        }
    }
    // Exactly one harness fit wins; two fits give null rather than a guess.
    if (fits == 1) return fitting;
    // With no fit, the folder's only candidate still wins if it names no harness; a sole node
    // naming another harness gives null.
    if (fits == 0 && candidates == 1 && !only->harness) return only;
    return nullptr;
}

void annotate_agents(std::vector<model::Agent>& agents, const LinkStatus& link) {
    if (link.nodes.empty()) return;
    for (model::Agent& agent : agents) {
        const TerminalNode* node = match_node(link.nodes, agent);
        if (!node) continue;
        // An existing agent title is kept.
        if (!agent.title) agent.title = node->display_name;
        if (node->status == "needs-user") {
            agent.state = model::AgentState::NeedsInput;
            if (node->attention) agent.question = node->attention;
        }
        // Routes are rewritten only when the link is paired, replacing any earlier route.
        if (link.paired) {
            agent.route = model::Route{};
            agent.route.via = model::Route::Vesmark{node->canvas_id, node->id};
            agent.can_reply = true;
        }
    }
}

}  // namespace vesmark_link
