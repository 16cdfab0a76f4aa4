// What the App hands to usage analytics: each frame's daily-active counts
// while the engine is connected, the signed-in account, launch results, and
// the restart into an installed update.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"

namespace {

using app::WorkerMessage;
using app_test::Harness;

struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> backends = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    Fixture() {
        h.backends = backends;
        a = h.make();
    }
    std::vector<std::string> analytics() {
        std::lock_guard lock(backends->mu);
        return backends->analytics;
    }
};

// The line for a frame before the engine's hello has nothing after its final space; the want
// string below gives the form once the engine is connected.
TEST(AppAnalytics, EachFrameCountsAgentsPerKindWhileConnected) {
    Fixture f;
    f.a->update();
    ASSERT_FALSE(f.analytics().empty());
    EXPECT_EQ(f.analytics().back(), "frame 0 ");

    // The hello connects the engine, and the snapshot then fills model.agents with four agents of
    // three kinds.
    f.a->handle_engine_event(app_test::hello());
    auto snapshot = pv::json::parse(R"({"type":"snapshot","agents":[
        {"id":"a","kind":"codex","handle":"a","state":"idle","stateSince":1},
        {"id":"b","kind":"claude","handle":"b","state":"idle","stateSince":1},
        {"id":"c","kind":"codex","handle":"c","state":"idle","stateSince":1},
        {"id":"d","kind":"gemini","handle":"d","state":"idle","stateSince":1}]})");
    ASSERT_TRUE(snapshot.ok());
    f.a->handle_engine_event(*snapshot);
    f.a->update();
    // In order of first appearance in the agent list, each kind once.
    std::string want = "frame 1 ";
    std::vector<std::string> seen;
    // For the snapshot's order codex, claude, codex, gemini, this loop builds "frame 1
    // codex=2,claude=1,gemini=1,". Only codex occurs twice, which is why its count is written out
    // as 2.
    for (const auto& agent : f.a->model.agents) {
        if (std::find(seen.begin(), seen.end(), agent.kind) != seen.end()) continue;
        seen.push_back(agent.kind);
        want += agent.kind + "=" + (agent.kind == "codex" ? "2" : "1") + ",";
    }
    EXPECT_EQ(f.analytics().back(), want);
}

TEST(AppAnalytics, ASignedInAccountIsIdentified) {
    Fixture f;
    os::AccountSession session;
    session.access_token = "header.payload.sig";
    session.email = "ada@example.com";
    // The result is tagged with the App's current account_generation value, so it reads as the
    // answer to the latest sign-in.
    f.a->handle_worker_message(WorkerMessage::AccountResult{session, f.a->account_generation->load()});
    auto seen = f.analytics();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "identify header.payload.sig ada@example.com"), seen.end());
}

TEST(AppAnalytics, RestartIntoAnInstalledUpdate) {
    struct Case {
        bool fails;
        bool quits;
        const char* toast;
    };
    const Case cases[] = {
        {false, true, "<none>"},
        {true, false, "Update failed: couldn't start the new version: not a program"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.h.services->restart_fails = c.fails;
        f.a->restart_into_new_version("/opt/new/vesmark-pyrvane");
        // In both cases the service gets one restart with the path unchanged. On failure the App
        // stays open, and the toast shows the service's error after the App's own two prefixes.
        EXPECT_EQ(f.h.services->restarts_into, std::vector<std::string>{"/opt/new/vesmark-pyrvane"});
        EXPECT_EQ(f.a->quit_requested(), c.quits);
        EXPECT_EQ(f.a->model.toast ? f.a->model.toast->text : std::string("<none>"), c.toast);
    }
}

}  // namespace
