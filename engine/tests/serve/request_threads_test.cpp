// The events the request threads write, and the guard that makes every
// launch report its end.
#include "serve/request_threads.h"

#include <gtest/gtest.h>

#include "models/model_list.h"

namespace {

using runtime::EngineEvent;

TEST(RequestThreads, ModelsChoosableByKind) {
    std::string choosable;
    for (std::size_t i = 0; i < model::kAgentKindWords.size(); ++i)
        if (models::choosable(static_cast<model::AgentKind>(i)))
            choosable += std::string(model::kAgentKindWords[i]) + " ";
    EXPECT_EQ(choosable, "claude codex opencode pi gemini grok cursor qwen aider copilot muse vesmark ");
}

// The failure event carries only the error's own message, so the cause set on the next lines must
// not show up in "error"; "models" is still written, as an empty array.
TEST(RequestThreads, ModelsEventKeepsOnlyTheOutermostFailureText) {
    pv::Error e("Vesmark returned an unreadable model catalogue. Retry.");
    e.causes = {"expected value at line 1 column 1"};
    EXPECT_EQ(
        pv::json::compact(serve::models_event("m", model::AgentKind::Codex, e)),
        R"({"choosable":true,"error":"Vesmark returned an unreadable model catalogue. Retry.","kind":"codex",)"
        R"("models":[],"requestId":"m","type":"models"})");

    // On success "error" is null and each option object passes through unchanged; Goose is not in
    // the choosable list above, so "choosable" comes out false.
    EngineEvent option = EngineEvent::object();
    option["id"] = "m-1";
    option["label"] = "Model one";
    option["group"] = "G";
    EXPECT_EQ(
        pv::json::compact(
            serve::models_event("m", model::AgentKind::Goose, std::vector<EngineEvent>{option})),
        R"({"choosable":false,"error":null,"kind":"goose","models":[{"group":"G","id":"m-1","label":"Model one"}],)"
        R"("requestId":"m","type":"models"})");
}

TEST(RequestThreads, LaunchResultShapes) {
    pv::Error e("couldn't start codex");
    // Unlike the models event, a failed launch joins the message and every cause with ": ", giving
    // "couldn't start codex: no such program: PATH is empty".
    e.causes = {"no such program", "PATH is empty"};
    EXPECT_EQ(
        pv::json::compact(serve::launch_result("L", e)),
        R"({"message":"couldn't start codex: no such program: PATH is empty","ok":false,"requestId":"L",)"
        R"("type":"launchResult"})");
    // A default LaunchStarted writes launch, session and warning as null while ok stays true.
    EXPECT_EQ(
        pv::json::compact(serve::launch_result("L", serve::LaunchStarted{})),
        R"({"launch":null,"ok":true,"requestId":"L","session":null,"type":"launchResult","warning":null})");
}

// A session that runs is a success, whatever kept it from the user's sight.
TEST(RequestThreads, LaunchWarningsSayWhatWasLeftOut) {
    // Each row sets the bus reason and the unseen-terminal text; the warning puts "Started without
    // Vesmark Bus: " before the bus reason, puts the bus part first, and joins both with one
    // space.
    struct Row {
        const char* name;
        std::optional<std::string> bus, unseen;
        const char* want;
    };
    static const Row rows[] = {
        {"bus only", "no daemon", std::nullopt, "Started without Vesmark Bus: no daemon"},
        {"terminal only", std::nullopt, "No terminal window could show it.",
         "No terminal window could show it."},
        {"both", "no daemon", "No terminal window could show it.",
         "Started without Vesmark Bus: no daemon No terminal window could show it."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last two fields of LaunchStarted carry the row's bus and unseen texts.
        const EngineEvent ev = serve::launch_result("L", serve::LaunchStarted{"s", "l", row.bus, row.unseen});
        // ok stays true in every row, even when both parts were left out.
        EXPECT_EQ(ev.at("ok"), EngineEvent(true));
        EXPECT_EQ(ev.at("warning"), EngineEvent(row.want));
    }
}

TEST(RequestThreads, ToolkitAndBusEvents) {
    EXPECT_EQ(pv::json::compact(serve::toolkit_event(std::string("/home/u/toolkit.md"))),
              R"({"ok":true,"path":"/home/u/toolkit.md","type":"toolkit"})");
    EXPECT_EQ(pv::json::compact(serve::bus_event(pv::Error("no bus").context("Vesmark Bus isn't ready"))),
              R"({"message":"Vesmark Bus isn't ready: no bus","ready":false,"type":"bus"})");
    EXPECT_EQ(pv::json::compact(serve::bus_event(pv::ok())), R"({"ready":true,"type":"bus"})");
}

TEST(RequestThreads, LaunchDoneIsPostedExactlyOnce) {
    // The receiving side collects every LaunchDone that the guards post, so the test can count
    // them.
    auto [tx, rx] = runtime::make_channel<serve::ServeMessage>();
    {
        serve::LaunchDoneGuard posted(tx, "L1");
        EngineEvent ev = EngineEvent::object();
        ev["type"] = "launchResult";
        posted.post(ev);
        // A second post from the same guard adds nothing; only the first event reaches the
        // channel.
        posted.post(ev);
        serve::LaunchDoneGuard dropped(tx, "L2");
        // After the move only `moved` owns request L2, so leaving the scope yields one fallback
        // event for L2, not two.
        serve::LaunchDoneGuard moved(std::move(dropped));
    }
    std::vector<std::string> got;
    // try_recv drains without waiting; L1's own event comes first, then the fallback failure that
    // L2's guard writes when it is destroyed without a post.
    while (auto m = rx.try_recv())
        got.push_back(pv::json::compact(std::get<serve::ServeMessage::LaunchDone>(m->v).event));
    EXPECT_EQ(
        got,
        (std::vector<std::string>{
            R"({"type":"launchResult"})",
            R"({"message":"Pyrvane's launch thread stopped","ok":false,"requestId":"L2","type":"launchResult"})"}));
}

}  // namespace
