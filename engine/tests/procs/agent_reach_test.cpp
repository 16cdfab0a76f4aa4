// Route, tmux pane and host of an agent process, and the maker's canvas and
// node from the agent's environment.
#include "procs/agent_reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proc_table_rows.h"

namespace {

using testing_support::proc;
using testing_support::table_of;

// kitty (10) runs a shell (20) that runs node (30) that runs claude (40) on
// pts/3; a tmux client (50) sits in another kitty window (11); a pty host's
// child is the node process.
const procs::ProcTable kTable = table_of({
    proc(10, 0, "kitty"),
    proc(11, 0, "kitty"),
    proc(20, 10, "bash", {}, "pts/3", 1000),
    proc(30, 20, "node", {}, "pts/3", 1001),
    proc(40, 30, "claude", {}, "pts/3", 1002),
    proc(50, 11, "tmux: client", {"tmux", "attach"}, "pts/9"),
    proc(60, 0, "claude", {}, "pts/7", 1003),
});

// Builds a session whose child pid and start time name the hosted process; the two middle fields
// are fixed at 1.
model::Session session(const char* name, std::uint32_t child, std::uint64_t start) {
    return model::Session{name, 1, 1, child, start};
}

// Each row plants hosted sessions for the agent (pid 40) or its ancestors. The rows show that the
// first listed session naming the agent or any ancestor gives the route, and being nearer does not
// count. A match needs both the child pid and its start time. In the pid-reused row, a start of
// 999 against node's 1001 gives no route. With no route, the host is the agent's top ancestor,
// window pid 10.
TEST(AgentReach, HostedSessionOfTheAgentOrAnAncestor) {
    const procs::TmuxPanes panes;
    const procs::TmuxClients clients;
    struct Row {
        const char* name;
        std::vector<model::Session> sessions;
        const char* route;  // the session name, or nullptr for none
    };
    const Row kRows[] = {
        {"pty-1 the agent", {session("own", 40, 1002)}, "own"},
        {"pty-2 the parent", {session("parent", 30, 1001)}, "parent"},
        {"pty-3 an ancestor listed first wins", {session("up", 20, 1000), session("own", 40, 1002)}, "up"},
        {"pty-4 own listed first", {session("own", 40, 1002), session("up", 20, 1000)}, "own"},
        {"pty-5 pid reused", {session("old", 30, 999)}, nullptr},
        {"pty-6 none", {}, nullptr},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Panes and clients are empty here, so no row can report a pane (checked at the end of
        // each pass).
        const procs::Terminals t{kTable, row.sessions, panes, clients};
        procs::Reach r = procs::agent_reach(t, kTable.at(40), nullptr);
        if (row.route == nullptr) {
            EXPECT_TRUE(r.route.is_none());
            ASSERT_TRUE(r.host);  // a plain terminal: shown, not reachable
            EXPECT_EQ(r.host->app, "kitty");
            EXPECT_EQ(r.host->pid, 10u);
        } else {
            EXPECT_EQ(r.route, (model::Route{model::Route::Pty{row.route}}));
            EXPECT_FALSE(r.host);
        }
        EXPECT_FALSE(r.tmux);
    }
}

// The pane is keyed by the agent's tty pts/3. Its target "work:1.0" names session "work", the text
// before ':'.
TEST(AgentReach, TmuxPaneAndItsClient) {
    const model::TmuxPane pane{std::nullopt, "work:1.0", "%4"};
    const procs::TmuxPanes panes = {{"pts/3", pane}};
    const std::vector<model::Session> none;

    // A client key is (socket, session) mapped to the client pid 50, whose parent 11 becomes the
    // host. Here the socket is nullopt, the same as the pane's, and the session is "work".
    procs::TmuxClients clients = {{{std::nullopt, "work"}, 50}};
    procs::Reach r = procs::agent_reach({kTable, none, panes, clients}, kTable.at(40), nullptr);
    EXPECT_EQ(r.route, (model::Route{model::Route::Tmux{}}));
    EXPECT_EQ(r.tmux, pane);
    ASSERT_TRUE(r.host);
    EXPECT_EQ(r.host->pid, 11u);  // the client's window, not the agent's ancestors

    // A client of another socket or session gives no host.
    for (const procs::TmuxClients& other : {procs::TmuxClients{{{std::string("sock"), "work"}, 50}},
                                            procs::TmuxClients{{{std::nullopt, "play"}, 50}}}) {
        // The route stays tmux even when no client matches; only the host is lost.
        r = procs::agent_reach({kTable, none, panes, other}, kTable.at(40), nullptr);
        EXPECT_EQ(r.route, (model::Route{model::Route::Tmux{}}));
        EXPECT_FALSE(r.host);
    }
    // A target without ':' is the session name whole.
    const procs::TmuxPanes bare = {{"pts/3", model::TmuxPane{"s", "work", "%1"}}};
    // The socket "s" and the whole target "work" must both match the client key for a host to be
    // found.
    r = procs::agent_reach({kTable, none, bare, {{{std::string("s"), "work"}, 50}}}, kTable.at(40), nullptr);
    EXPECT_TRUE(r.host);

    // A hosted session wins the route, the pane is still reported, no host.
    const std::vector<model::Session> hosted = {session("up", 20, 1000)};
    // The session on ancestor 20 takes the route, and a reachable agent gets no host.
    r = procs::agent_reach({kTable, hosted, panes, clients}, kTable.at(40), nullptr);
    EXPECT_EQ(r.route, (model::Route{model::Route::Pty{"up"}}));
    EXPECT_EQ(r.tmux, pane);
    EXPECT_FALSE(r.host);

    // No pane on the agent's terminal, no terminal at all.
    r = procs::agent_reach({kTable, none, panes, clients}, kTable.at(60), nullptr);
    // Agent 60 is on pts/7, which has no pane, and its parent is 0, so there is no window to
    // report either.
    EXPECT_TRUE(r.route.is_none());
    EXPECT_FALSE(r.tmux);
    EXPECT_FALSE(r.host);
}

// The canvas value must be a 36-byte dashed hex id of either case; a shorter one, a moved dash or
// a non-hex byte is refused. The node is kept only alongside a valid canvas and only up to 128
// bytes. An empty or bad earlier value does not block a valid later one, and a longer variable
// name is not a match.
TEST(AgentReach, CanvasAndNode) {
    const std::string uuid = "0f8e2c1a-9b7d-4c3e-8a2f-1d2e3f4a5b6c";
    struct Row {
        const char* name;
        std::vector<std::string> env;
        std::optional<std::string> canvas;
        std::optional<std::string> node;
    };
    const Row kRows[] = {
        {"canvas-1", {"VESMARK_BUS_CANVAS=" + uuid, "VESMARK_BUS_NODE=n-1"}, uuid, "n-1"},
        {"canvas-2 upper case",
         {"VESMARK_BUS_CANVAS=0F8E2C1A-9B7D-4C3E-8A2F-1D2E3F4A5B6C"},
         "0F8E2C1A-9B7D-4C3E-8A2F-1D2E3F4A5B6C",
         std::nullopt},
        {"canvas-3 35 bytes", {"VESMARK_BUS_CANVAS=" + uuid.substr(1), "VESMARK_BUS_NODE=n-1"}, {}, {}},
        {"canvas-4 dash moved", {"VESMARK_BUS_CANVAS=0f8e2c1a9-b7d-4c3e-8a2f-1d2e3f4a5b6c"}, {}, {}},
        {"canvas-5 not hex", {"VESMARK_BUS_CANVAS=0f8e2c1a-9b7d-4c3e-8a2f-1d2e3f4a5b6g"}, {}, {}},
        {"canvas-6 node 128",
         {"VESMARK_BUS_CANVAS=" + uuid, "VESMARK_BUS_NODE=" + std::string(128, 'n')},
         uuid,
         std::string(128, 'n')},
        {"canvas-7 node 129",
         {"VESMARK_BUS_CANVAS=" + uuid, "VESMARK_BUS_NODE=" + std::string(129, 'n')},
         uuid,
         {}},
        {"canvas-8 node only", {"VESMARK_BUS_NODE=n-1"}, {}, {}},
        {"canvas-9 empty first", {"VESMARK_BUS_CANVAS=", "VESMARK_BUS_CANVAS=" + uuid}, uuid, {}},
        {"canvas-10 longer name", {"VESMARK_BUS_CANVASX=" + uuid}, {}, {}},
        {"canvas-11 bad utf8 first", {"VESMARK_BUS_CANVAS=\xFF", "VESMARK_BUS_CANVAS=" + uuid}, uuid, {}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The app starts with canvas and node unset, so each row sees only what add_canvas sets.
        model::HostApp host{"Vesmark", 5, "/opt/vesmark", {}, {}};
        procs::add_canvas(host, row.env);
        EXPECT_EQ(host.canvas, row.canvas);
        EXPECT_EQ(host.node, row.node);
    }
}

// env_var returns the value of the first entry whose name before '=' is exactly the key. "A" has
// no '=', and "B=" has an empty value; both give none. "C" yields "1", not "2", and does not match
// "CC=3".
TEST(AgentReach, EnvironmentVariables) {
    const std::vector<std::string> env = {"A", "B=", "C=1", "C=2", "CC=3", "=x"};
    EXPECT_FALSE(procs::env_var(env, "A"));
    EXPECT_FALSE(procs::env_var(env, "B"));
    EXPECT_EQ(procs::env_var(env, "C"), "1");
    EXPECT_EQ(procs::env_var(env, "CC"), "3");
    EXPECT_FALSE(procs::env_var(env, "D"));
}

}  // namespace
