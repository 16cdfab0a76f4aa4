// Routes, host applications and tmux panes. Every `via` round-trips, also the
// ones never produced on Linux (console, terminal, iterm, cmux).
#include "model/route.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace {

using model::HostApp;
using model::Route;
using model::TmuxPane;
using pv::json::compact;

// One route with its two expected JSON texts. Both texts must also read back to the same route.
struct RouteRow {
    const char* name;
    Route route;
    const char* ordered;  // record order: via first
    const char* sorted;   // keys sorted
};

// One row per variant. Console's host is 4294967295, the largest unsigned 32-bit value, so the top
// of the range must survive writing and reading.
const RouteRow kRoutes[] = {
    {"route-1 vesmark",
     {Route::Vesmark{"cv-1", "nd-2"}},
     R"({"via":"vesmark","canvasId":"cv-1","nodeId":"nd-2"})",
     R"({"canvasId":"cv-1","nodeId":"nd-2","via":"vesmark"})"},
    {"route-2 tmux", {Route::Tmux{}}, R"({"via":"tmux"})", R"({"via":"tmux"})"},
    {"route-3 cmux",
     {Route::Cmux{"ws-1", "sf-2"}},
     R"({"via":"cmux","workspace":"ws-1","surface":"sf-2"})",
     R"({"surface":"sf-2","via":"cmux","workspace":"ws-1"})"},
    {"route-4 terminal",
     {Route::Terminal{"/dev/ttys003"}},
     R"({"via":"terminal","tty":"/dev/ttys003"})",
     R"({"tty":"/dev/ttys003","via":"terminal"})"},
    {"route-5 iterm",
     {Route::Iterm{"/dev/ttys004"}},
     R"({"via":"iterm","tty":"/dev/ttys004"})",
     R"({"tty":"/dev/ttys004","via":"iterm"})"},
    {"route-6 pty",
     {Route::Pty{"s-7"}},
     R"({"via":"pty","session":"s-7"})",
     R"({"session":"s-7","via":"pty"})"},
    {"route-7 console",
     {Route::Console{4294967295u}},
     R"({"via":"console","host":4294967295})",
     R"({"host":4294967295,"via":"console"})"},
    {"route-8 none", {Route::None{}}, R"({"via":"none"})", R"({"via":"none"})"},
};

// serialize writes via first and then the variant's keys in record order, while to_value gives the
// keys sorted. Both texts are parsed and fed to from_value, so reading must not depend on where
// via sits in the object.
TEST(Route, EveryViaRoundTrips) {
    for (const auto& row : kRoutes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compact(row.route.serialize()), row.ordered);
        EXPECT_EQ(compact(row.route.to_value()), row.sorted);
        for (const char* text : {row.ordered, row.sorted}) {
            auto v = pv::json::parse(text);
            ASSERT_TRUE(v.ok());
            auto back = Route::from_value(*v);
            ASSERT_TRUE(back.ok()) << back.error().message;
            EXPECT_EQ(*back, row.route);
        }
    }
}

// A default-constructed Route is the None variant, and its via word is "none".
TEST(Route, DefaultIsNone) {
    Route r;
    EXPECT_TRUE(r.is_none());
    EXPECT_EQ(r.via_word(), "none");
    EXPECT_FALSE(Route{Route::Tmux{}}.is_none());
}

// Equality compares the variant and its contents. The same tty under the terminal and iterm
// variants differs, and so do routes that differ in a single field.
TEST(Route, Equality) {
    EXPECT_EQ(Route{Route::Tmux{}}, Route{Route::Tmux{}});
    EXPECT_NE(Route{Route::Terminal{"/dev/ttys1"}}, Route{Route::Iterm{"/dev/ttys1"}});
    EXPECT_NE(Route{Route::Pty{"a"}}, Route{Route::Pty{"b"}});
    EXPECT_NE((Route{Route::Vesmark{"c", "n1"}}), (Route{Route::Vesmark{"c", "n2"}}));
    EXPECT_NE(Route{Route::Console{1}}, Route{Route::Console{2}});
}

struct BadRow {
    const char* name;
    const char* json;
    const char* error;
};

// via must appear once and must be one of the eight words. A number is refused rather than taken
// as an index (bad-4), unlike an answer's kind. The chosen variant's own keys are required and
// type-checked, so console's host must be a non-negative integer that fits 32 bits. Only the
// object form is accepted.
TEST(Route, Refusals) {
    const BadRow rows[] = {
        {"bad-1 no via", R"({"session":"s"})", "missing field `via`"},
        {"bad-2 via twice", R"({"via":"pty","session":"s","via":"pty"})", "duplicate field `via`"},
        {"bad-3 unknown via", R"({"via":"ssh"})",
         "unknown variant `ssh`, expected one of `vesmark`, `tmux`, `cmux`, `terminal`, `iterm`, `pty`, "
         "`console`, `none`"},
        {"bad-4 via number", R"({"via":6,"host":1})",
         "invalid type: integer `6`, expected one of `vesmark`, `tmux`, `cmux`, `terminal`, `iterm`, `pty`, "
         "`console`, `none`"},
        {"bad-5 missing key", R"({"via":"pty"})", "missing field `session`"},
        {"bad-6 host as text", R"({"via":"console","host":"7"})", "invalid type: string, expected u32"},
        {"bad-7 host negative", R"({"via":"console","host":-1})",
         "invalid value: integer `-1`, expected u32"},
        {"bad-8 key twice", R"({"via":"terminal","tty":"a","tty":"b"})", "duplicate field `tty`"},
        {"bad-9 not an object", R"(["none"])",
         "invalid type: sequence, expected internally tagged enum Route"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.json);
        // Each row's JSON is well-formed, so the refusal comes only from from_value.
        ASSERT_TRUE(v.ok());
        auto r = Route::from_value(*v);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, row.error);
    }
    // A key the variant does not know is skipped.
    auto v = pv::json::parse(R"({"extra":[{}],"via":"tmux","socket":null})");
    ASSERT_TRUE(v.ok());
    auto r = Route::from_value(*v);
    ASSERT_TRUE(r.ok());
    // Route::Tmux is compared as empty, so the socket member in the line, even as null, is dropped
    // like "extra".
    EXPECT_EQ(*r, Route{Route::Tmux{}});
}

// canvas and node are left out when nullopt and written after bundlePath when set. serialize keeps
// record order, and to_value sorts the keys.
TEST(HostApp, CanvasAndNodeOnlyWhenPresent) {
    HostApp plain{"kitty", 100, "/usr/bin/kitty", std::nullopt, std::nullopt};
    EXPECT_EQ(compact(plain.serialize()), R"({"app":"kitty","pid":100,"bundlePath":"/usr/bin/kitty"})");
    EXPECT_EQ(compact(plain.to_value()), R"({"app":"kitty","bundlePath":"/usr/bin/kitty","pid":100})");
    HostApp maker{"Vesmark", 5, "/opt/vesmark/vesmark", "cv-1", "nd-2"};
    EXPECT_EQ(
        compact(maker.serialize()),
        R"({"app":"Vesmark","pid":5,"bundlePath":"/opt/vesmark/vesmark","canvas":"cv-1","node":"nd-2"})");
    EXPECT_EQ(
        compact(maker.to_value()),
        R"({"app":"Vesmark","bundlePath":"/opt/vesmark/vesmark","canvas":"cv-1","node":"nd-2","pid":5})");
    HostApp only_node = plain;
    // Only nullopt drops the key. An empty node string counts as present and is written as
    // "node":"".
    only_node.node = "";
    EXPECT_EQ(compact(only_node.serialize()),
              R"({"app":"kitty","pid":100,"bundlePath":"/usr/bin/kitty","node":""})");
}

// Unlike HostApp's optional keys, an unknown socket is written as an explicit null, not left out.
TEST(TmuxPane, SocketIsNullWhenUnknown) {
    TmuxPane p{std::nullopt, "main:1.0", "%3"};
    EXPECT_EQ(compact(p.serialize()), R"({"socket":null,"target":"main:1.0","paneId":"%3"})");
    EXPECT_EQ(compact(p.to_value()), R"({"paneId":"%3","socket":null,"target":"main:1.0"})");
    p.socket = "/tmp/tmux-1000/default";
    EXPECT_EQ(compact(p.serialize()),
              R"({"socket":"/tmp/tmux-1000/default","target":"main:1.0","paneId":"%3"})");
}

}  // namespace
