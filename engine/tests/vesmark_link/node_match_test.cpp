// Which terminal node of the core link an agent runs in, and what the node
// changes in the agent.
#include "vesmark_link/node_match.h"

#include <gtest/gtest.h>

namespace {

using model::AgentKind;
using vesmark_link::TerminalNode;

// Builds a node with status "working", an optional folder and an optional harness. The canvas and
// id identify it in the expectations.
TerminalNode node(std::string canvas, std::string id, std::optional<std::string> cwd,
                  std::optional<std::string> harness = std::nullopt) {
    TerminalNode n;
    n.canvas_id = std::move(canvas);
    n.id = std::move(id);
    n.status = "working";
    n.cwd = std::move(cwd);
    n.harness = std::move(harness);
    return n;
}

// Builds agent "a1" with a host record whose app defaults to "Vesmark". The canvas and node are
// left empty unless given.
model::Agent hosted(AgentKind kind, std::optional<std::string> cwd,
                    std::optional<std::string> canvas = std::nullopt,
                    std::optional<std::string> node_id = std::nullopt, std::string app = "Vesmark") {
    model::Agent a;
    a.id = "a1";
    a.kind = kind;
    a.cwd = std::move(cwd);
    model::HostApp h;
    h.app = std::move(app);
    h.canvas = std::move(canvas);
    h.node = std::move(node_id);
    a.host = h;
    return a;
}

// Puts the agent on a Vesmark route to the given canvas and node and marks it able to reply, as a
// paired link would.
model::Agent on_route(model::Agent a, std::string canvas, std::string node_id) {
    a.route.via = model::Route::Vesmark{std::move(canvas), std::move(node_id)};
    a.can_reply = true;
    return a;
}

// The rows pin down the matching rules. The host app must equal "Vesmark" exactly. A host node id
// picks by id, taking the first of several when no canvas is given, and needs a canvas match when
// one is. Without a node id, the folder must match and a fitting harness must single out exactly
// one node. A route's ids need the same folder and harness and a listed node.
TEST(MatchNode, Table) {
    struct Row {
        const char* name;
        std::vector<TerminalNode> nodes;
        model::Agent agent;
        std::optional<std::string> want;  // "canvas/id", none for no match
    };
    // Built hosted and then stripped, so that only the missing host differs from the other rows.
    model::Agent no_host = hosted(AgentKind::Claude, "/p");
    no_host.host.reset();
    const Row rows[] = {
        {"host app lower case",
         {node("c", "n", "/p")},
         hosted(AgentKind::Claude, "/p", {}, {}, "vesmark"),
         {}},
        {"no host", {node("c", "n", "/p")}, no_host, {}},
        {"host node id",
         {node("c", "x", "/p"), node("c", "n", "/q")},
         hosted(AgentKind::Claude, "/p", {}, "n"),
         "c/n"},
        {"host node id nobody has", {node("c", "x", "/p")}, hosted(AgentKind::Claude, "/p", {}, "n"), {}},
        {"host node on another canvas",
         {node("d", "n", "/p")},
         hosted(AgentKind::Claude, "/p", "c", "n"),
         {}},
        {"host node, first of two",
         {node("d", "n", "/p"), node("c", "n", "/p")},
         hosted(AgentKind::Claude, "/p", {}, "n"),
         "d/n"},
        {"host node and canvas",
         {node("d", "n", "/p"), node("c", "n", "/p")},
         hosted(AgentKind::Claude, "/p", "c", "n"),
         "c/n"},
        {"no folder", {node("c", "n", "/p")}, hosted(AgentKind::Claude, std::nullopt), {}},
        {"two fitting harnesses",
         {node("c", "n1", "/p", "claude-code"), node("c", "n2", "/p", "claude")},
         hosted(AgentKind::Claude, "/p"),
         {}},
        {"one fitting harness of two",
         {node("c", "n1", "/p", "codex"), node("c", "n2", "/p", "claude-code")},
         hosted(AgentKind::Claude, "/p"),
         "c/n2"},
        {"fitting harness and one without",
         {node("c", "n1", "/p"), node("c", "n2", "/p", "claude")},
         hosted(AgentKind::Claude, "/p"),
         "c/n2"},
        {"single node of another harness",
         {node("c", "n", "/p", "codex")},
         hosted(AgentKind::Claude, "/p"),
         {}},
        {"single node without harness", {node("c", "n", "/p")}, hosted(AgentKind::Claude, "/p"), "c/n"},
        {"two nodes without harness",
         {node("c", "n1", "/p"), node("c", "n2", "/p")},
         hosted(AgentKind::Claude, "/p"),
         {}},
        {"node without folder", {node("c", "n", std::nullopt)}, hosted(AgentKind::Claude, "/p"), {}},
        {"other folder", {node("c", "n", "/q")}, hosted(AgentKind::Claude, "/p"), {}},
        {"folder on another canvas", {node("d", "n", "/p")}, hosted(AgentKind::Claude, "/p", "c"), {}},
        {"harness compared by bytes", {node("c", "n", "/p", "Claude")}, hosted(AgentKind::Claude, "/p"), {}},
        {"route ids and folder",
         {node("c", "n", "/p", "claude")},
         on_route(hosted(AgentKind::Claude, "/p"), "c", "n"),
         "c/n"},
        {"route ids, other folder",
         {node("c", "n", "/q")},
         on_route(hosted(AgentKind::Claude, "/p"), "c", "n"),
         {}},
        {"route ids, other harness",
         {node("c", "n", "/p", "codex")},
         on_route(hosted(AgentKind::Claude, "/p"), "c", "n"),
         {}},
        {"route, node not listed",
         {node("c", "m", "/p")},
         on_route(hosted(AgentKind::Claude, "/p"), "c", "n"),
         {}},
        {"route against host canvas",
         {node("c", "n", "/p")},
         on_route(hosted(AgentKind::Claude, "/p", "d"), "c", "n"),
         {}},
    };
    // A match is reported as "canvas/id" so one string comparison covers both fields.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TerminalNode* got = vesmark_link::match_node(row.nodes, row.agent);
        if (row.want) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->canvas_id + "/" + got->id, *row.want);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

// Builds the link record annotate_agents reads. Only the nodes and the paired flag matter to these
// cases.
vesmark_link::LinkStatus link_of(std::vector<TerminalNode> nodes, bool paired) {
    vesmark_link::LinkStatus s;
    s.nodes = std::move(nodes);
    s.paired = paired;
    return s;
}

// A matched node supplies its display name as title unless the agent already has one. needs-user
// becomes NeedsInput, and attention text replaces the question. Only a paired link adds the
// Vesmark route and reply.
TEST(AnnotateAgents, WhatTheNodeChanges) {
    TerminalNode asking = node("c", "n1", "/p");
    asking.status = "needs-user";
    asking.attention = "Which file?";
    asking.display_name = "Fixer";
    TerminalNode silent = node("c", "n2", "/q");
    silent.status = "needs-user";
    silent.display_name = "Quiet";

    model::Agent first = hosted(AgentKind::Claude, "/p");
    first.state = model::AgentState::Working;
    model::Agent second = hosted(AgentKind::Codex, "/q");
    second.title = "Mine";
    second.question = "old question";
    model::Agent other = hosted(AgentKind::Claude, "/elsewhere");
    other.state = model::AgentState::Idle;
    other.route.via = model::Route::Tmux{};
    other.can_reply = true;
    // This agent's folder matches no node, so its tmux route, reply flag and timestamp must
    // survive untouched.
    other.state_since = 5;

    {
        SCOPED_TRACE("not paired");
        std::vector<model::Agent> agents{first, second, other};
        vesmark_link::annotate_agents(agents, link_of({asking, silent}, false));
        EXPECT_EQ(agents[0].title, "Fixer");
        EXPECT_EQ(agents[0].state, model::AgentState::NeedsInput);
        EXPECT_EQ(agents[0].question, "Which file?");
        EXPECT_TRUE(agents[0].route.is_none());
        EXPECT_FALSE(agents[0].can_reply);
        EXPECT_EQ(agents[1].title, "Mine");  // a title stays
        EXPECT_EQ(agents[1].state, model::AgentState::NeedsInput);
        EXPECT_EQ(agents[1].question, "old question");  // no attention text: the question stays
        EXPECT_EQ(agents[2], other);                    // no node: unchanged
    }
    {
        SCOPED_TRACE("paired");
        std::vector<model::Agent> agents{first, other};
        vesmark_link::annotate_agents(agents, link_of({asking}, true));
        EXPECT_EQ(agents[0].route.via, (model::Route{model::Route::Vesmark{"c", "n1"}}.via));
        EXPECT_TRUE(agents[0].can_reply);
        // The route is added without resetting state_since, because the state itself did not
        // change.
        EXPECT_EQ(agents[0].state_since, first.state_since);
        EXPECT_EQ(agents[1], other);
    }
    {
        // A working node with no display name leaves the title empty and the state Working.
        SCOPED_TRACE("working node without title");
        TerminalNode plain = node("c", "n1", "/p");
        std::vector<model::Agent> agents{first};
        vesmark_link::annotate_agents(agents, link_of({plain}, false));
        EXPECT_FALSE(agents[0].title);
        EXPECT_EQ(agents[0].state, model::AgentState::Working);
    }
    {
        // An empty node list changes nothing even when paired.
        SCOPED_TRACE("no nodes");
        std::vector<model::Agent> agents{first};
        vesmark_link::annotate_agents(agents, link_of({}, true));
        EXPECT_EQ(agents[0], first);
    }
}

// serialize writes fixed keys in a fixed order, with null for absent values, and never includes
// the nodes. The compact form of to_value lists the same keys in alphabetical order.
TEST(LinkStatus, TextAndValue) {
    vesmark_link::LinkStatus s;
    EXPECT_EQ(
        s.serialize(),
        R"({"status":"notRunning","coreVersion":null,"paired":false,"pairingCode":null,"message":null,"agentCount":0})");
    s.status = "connected";
    s.core_version = "1.2.3";
    s.paired = true;
    s.pairing_code = "ABC";
    s.message = "hi";
    s.agent_count = 2;
    s.nodes.push_back(node("c", "n", "/p"));  // never sent
    EXPECT_EQ(
        s.serialize(),
        R"({"status":"connected","coreVersion":"1.2.3","paired":true,"pairingCode":"ABC","message":"hi","agentCount":2})");
    EXPECT_EQ(
        pv::json::compact(s.to_value()),
        R"({"agentCount":2,"coreVersion":"1.2.3","message":"hi","paired":true,"pairingCode":"ABC","status":"connected"})");
}

}  // namespace
