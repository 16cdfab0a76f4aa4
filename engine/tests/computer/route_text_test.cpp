#include "computer/route_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using model::Route;

model::Agent agent(std::string id, Route::Tmux, std::optional<model::TmuxPane> pane) {
    model::Agent a;
    a.id = std::move(id);
    a.route.via = Route::Tmux{};
    a.tmux = std::move(pane);
    return a;
}

template <class Via>
model::Agent agent(std::string id, Via via) {
    model::Agent a;
    a.id = std::move(id);
    a.route.via = std::move(via);
    return a;
}

model::TmuxPane pane(std::optional<std::string> socket, std::string pane_id,
                     std::string target = "main:0.0") {
    return model::TmuxPane{std::move(socket), std::move(target), std::move(pane_id)};
}

}  // namespace

TEST(RouteText, ByKind) {
    struct Row {
        const char* name;
        model::Agent agent;
        std::string text;
    };
    const Row rows[] = {
        {"route-1.1 vesmark", agent("a1", Route::Vesmark{"canvas-9", "node-7"}), "vesmark:node-7"},
        {"route-1.2 tmux, default server", agent("a2", Route::Tmux{}, pane(std::nullopt, "%3")),
         "tmux:None:%3"},
        {"route-1.3 tmux with a socket", agent("a3", Route::Tmux{}, pane("/tmp/tmux-1000/default", "%12")),
         "tmux:Some(\"/tmp/tmux-1000/default\"):%12"},
        {"route-1.4 tmux without a pane record", agent("claude-42", Route::Tmux{}, std::nullopt),
         "claude-42"},
        {"route-1.5 cmux", agent("a5", Route::Cmux{"ws-1", "surface-2"}), "cmux:surface-2"},
        {"route-1.6 terminal", agent("a6", Route::Terminal{"pts/4"}), "tty:pts/4"},
        {"route-1.7 iterm", agent("a7", Route::Iterm{"pts/4"}), "tty:pts/4"},
        {"route-1.8 pty", agent("a8", Route::Pty{"build-1"}), "pty:build-1"},
        {"route-1.9 console", agent("a9", Route::Console{4294967295u}), "console:4294967295"},
        {"route-1.10 none", agent("codex-7", Route::None{}), "codex-7"},
        // The socket is written quoted, its specials escaped, so no two sockets share a text.
        {"route-2.1 socket with a double quote", agent("b1", Route::Tmux{}, pane("/tmp/a\"b", "%1")),
         "tmux:Some(\"/tmp/a\\\"b\"):%1"},
        {"route-2.2 socket with a backslash", agent("b2", Route::Tmux{}, pane("/tmp/a\\b", "%1")),
         "tmux:Some(\"/tmp/a\\\\b\"):%1"},
        {"route-2.3 socket with a newline and a tab", agent("b3", Route::Tmux{}, pane("/tmp/a\nb\tc", "%1")),
         "tmux:Some(\"/tmp/a\\nb\\tc\"):%1"},
        {"route-2.4 socket with escape and DEL", agent("b4", Route::Tmux{}, pane("/tmp/\x1b[x\x7f", "%1")),
         "tmux:Some(\"/tmp/\\u{1b}[x\\u{7f}\"):%1"},
        {"route-2.5 socket with a C1 control", agent("b5", Route::Tmux{}, pane("/tmp/\xc2\x85x", "%1")),
         "tmux:Some(\"/tmp/\\u{85}x\"):%1"},
        {"route-2.6 socket with non-ASCII letters and a colon",
         agent("b6", Route::Tmux{}, pane("/tmp/é:%2", "%1")), "tmux:Some(\"/tmp/é:%2\"):%1"},
        {"route-2.7 empty socket", agent("b7", Route::Tmux{}, pane("", "%1")), "tmux:Some(\"\"):%1"},
        {"route-2.8 socket with NUL and a carriage return",
         agent("b8", Route::Tmux{}, pane(std::string("/tmp/a\0\rb", 9), "%1")),
         "tmux:Some(\"/tmp/a\\0\\rb\"):%1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(computer::route_text(row.agent), row.text);
    }
}

TEST(RouteText, SameTerminalSameKey) {
    using computer::route_text;
    // Two agents in one pane of one server share the key; the target is not part of it.
    EXPECT_EQ(route_text(agent("x", Route::Tmux{}, pane("/tmp/s", "%3", "one:0.0"))),
              route_text(agent("y", Route::Tmux{}, pane("/tmp/s", "%3", "two:1.0"))));
    // The same pane id on two servers gives two keys, the default server included.
    EXPECT_NE(route_text(agent("x", Route::Tmux{}, pane("/tmp/s1", "%3"))),
              route_text(agent("y", Route::Tmux{}, pane("/tmp/s2", "%3"))));
    EXPECT_NE(route_text(agent("x", Route::Tmux{}, pane(std::nullopt, "%3"))),
              route_text(agent("y", Route::Tmux{}, pane("None", "%3"))));
    // A socket whose name looks like the rest of a key cannot collide with another.
    EXPECT_NE(route_text(agent("x", Route::Tmux{}, pane("a\"):%1", "%2"))),
              route_text(agent("y", Route::Tmux{}, pane("a", "%1\"):%2"))));
    // A terminal device and the terminal application on it share the key.
    EXPECT_EQ(route_text(agent("x", Route::Terminal{"pts/2"})),
              route_text(agent("y", Route::Iterm{"pts/2"})));
    // Agents without a route never share a key.
    EXPECT_NE(route_text(agent("x", Route::None{})), route_text(agent("y", Route::None{})));
}
