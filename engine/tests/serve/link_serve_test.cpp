// The request server with the core link: a scan marks the agents of the
// link's nodes, a reply to such an agent goes to the core's bus.mutate, a
// focus asks the core and opens the canvas link, pairing requests reach the
// link worker, and each change of the link's status is one `vesmark` event.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "serve/serve_loop.h"
#include "support/fake_core.h"
#include "support/serve_fakes.h"
#include "support/temp_dir.h"
#include "vesmark_link/saved_identity.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using serve::ScanRequest;
using serve::ServeMessage;
using testing_support::Catcher;
using testing_support::FakeCore;

// Upper bound for turn_until_status before it gives up.
constexpr auto kSoon = 10s;

// Runs a real ServeLoop in-process against a real link worker and the fake core, turning the loop
// directly from the test.
struct LinkLoopFixture : ::testing::Test {
    LinkLoopFixture() : core(tmp.path() / "runtime") {
        // A shell script stands in for xdg-open: it appends its first argument as a line to
        // bin/opened, which opened() reads back. owner_all makes it executable.
        opener = tmp.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    // The loop is destroyed before the link's stop flag is raised. stop is null when start_link
    // never ran, hence the check.
    ~LinkLoopFixture() override {
        loop.reset();
        if (stop) stop->store(true);
    }

    // Starts the link worker first, then wires a ServeLoop whose state holds that same LinkHandle,
    // both as the link and inside the delivery workers.
    void start_link() {
        vesmark_link::LinkOptions o;
        o.run_dir = tmp.path() / "runtime";
        o.identity_file = tmp.path() / "support" / "vesmark-client.json";
        o.opener = opener.string();
        // The fixture keeps the stop flag so the destructor can signal the worker.
        o.stop = stop = std::make_shared<std::atomic<bool>>(false);
        link = vesmark_link::start(o);

        auto [loop_tx, loop_rx] = runtime::make_channel<ServeMessage>();
        auto [scan_tx, scan_rx] = runtime::make_channel<ScanRequest>(serve::kScannerChannelCapacity);
        // The scan receiver is kept in the fixture so the scan channel keeps its receiving end;
        // nothing in these tests reads it.
        scans = std::move(scan_rx);
        serve::LoopIo io;
        io.clock = &runtime::system_clock();
        // Every event the loop writes is caught as a line for event_of and wait_for; logs and
        // stderr are dropped.
        io.write_event = [this](const runtime::EngineEvent& e) { events.event(e); };
        io.log = [](std::string_view) {};
        io.stderr_line = [](std::string_view) {};
        serve::LoopState state = serve::LoopState::at_start(
            io.clock->now(), std::move(loop_tx), std::move(scan_tx), testing_support::idle_services());
        state.link = link;
        state.deliveries = serve::DeliveryWorkers(serve::DeliverySetup::standard(link));
        loop.emplace(std::move(state), std::move(loop_rx), std::move(io));
    }

    // A paired client and one canvas with one Claude Code node in /work/p.
    void paired_core() {
        // The identity is saved before start_link, so the link finds a client id and credential on
        // disk and reaches connected rather than readOnly.
        ASSERT_TRUE(vesmark_link::save_identity(tmp.path() / "support" / "vesmark-client.json",
                                                model::Saved{"client-7", FakeCore::kPairedCredential})
                        .ok());
        core.accept_paired();
        // One running terminal on canvas c1. That canvas holds node n1, named Fixer, with cwd
        // /work/p, the same cwd as hosted_agent.
        core.set_terminals(Json::array({{{"canvasId", "c1"}, {"state", "running"}}}));
        core.set_canvas("c1", Json{{"n1",
                                    {{"id", "n1"},
                                     {"status", "live"},
                                     {"displayName", "Fixer"},
                                     {"harness", "claude-code"},
                                     {"cwd", "/work/p"}}}});
        // The run file is written last, so the core is fully scripted before the link can see it.
        core.write_run_file();
    }

    // Turns of the loop until the link's status text holds `part`.
    bool turn_until_status(const std::string& part) {
        // Each turn lets the loop pick up what the link published into link_text. Matching is a
        // substring test on that JSON text, polled every 20ms.
        const auto until = std::chrono::steady_clock::now() + kSoon;
        while (std::chrono::steady_clock::now() < until) {
            loop->begin_turn();
            if (loop->state().link_text.find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // An agent reported as hosted by Vesmark with no node id of its own; its cwd /work/p equals
    // node n1's.
    model::Agent hosted_agent() const {
        model::Agent a;
        a.id = "a1";
        a.handle = "claude-1";
        a.kind = model::AgentKind::Claude;
        a.cwd = "/work/p";
        model::HostApp h;
        h.app = "Vesmark";
        a.host = h;
        return a;
    }

    std::string opened() const {
        std::ifstream in(tmp.path() / "bin" / "opened");
        // Empty when the opener never ran, since the file then doesn't exist.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // The first event line of this type.
    std::optional<Json> event_of(const std::string& type) const {
        // Parses every caught line, so each must be JSON. It returns the earliest match, so later
        // events of the same type are reached only through events.lines().
        for (const auto& l : events.lines()) {
            Json j = Json::parse(l);
            if (j["type"] == type) return j;
        }
        return std::nullopt;
    }

    testing_support::TempDir tmp;
    FakeCore core;
    std::filesystem::path opener;
    std::shared_ptr<std::atomic<bool>> stop;
    vesmark_link::LinkHandle link;
    serve::ScanReceiver scans;
    Catcher events;
    std::optional<serve::ServeLoop> loop;
};

// A scanned agent gains a vesmark route to c1/n1 and the node's title. Replies and focus then go
// to the core under the paired credential.
TEST_F(LinkLoopFixture, ReplyAndFocusGoThroughTheCore) {
    paired_core();
    start_link();
    ASSERT_TRUE(turn_until_status(R"("status":"connected")"));
    // The snapshot is read right after handle returns, with no wait, so it must already have been
    // written by then.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Scanned{{hosted_agent()}}}));
    auto snapshot = event_of("snapshot");
    ASSERT_TRUE(snapshot);
    const Json& agent = (*snapshot)["agents"][0];
    EXPECT_EQ(agent["route"], (Json{{"via", "vesmark"}, {"canvasId", "c1"}, {"nodeId", "n1"}}));
    EXPECT_EQ(agent["canReply"], true);
    EXPECT_EQ(agent["title"], "Fixer");

    ASSERT_TRUE(loop->handle(ServeMessage{
        ServeMessage::Line{R"({"type":"reply","requestId":"q1","agentId":"a1","text":"hi there"})"}}));
    // The reply result arrives later than handle's return, so the test waits for it.
    ASSERT_TRUE(events.wait_for(R"("type":"replyResult")"));
    EXPECT_EQ(event_of("replyResult")->dump(), R"({"ok":true,"requestId":"q1","type":"replyResult"})");
    auto sent = core.seen_method("bus.mutate");
    ASSERT_EQ(sent.size(), 1u);
    // The payload names the operation userSend, with args of canvas id, a terminal node reference
    // and the text.
    EXPECT_EQ(
        sent[0].body["payload"],
        (Json{{"operation", "userSend"},
              {"args", {"c1", {{"id", "n1"}, {"kind", "terminal"}, {"displayName", "Fixer"}}, "hi there"}}}));
    EXPECT_EQ(sent[0].auth, "Bearer paired-secret");

    // A queued delivery reads "Queued in Vesmark"; a refusal its reason.
    core.script("bus.mutate", [](const Json&) { return FakeCore::ok(Json{{"delivery", "queued"}}); });
    ASSERT_TRUE(loop->handle(ServeMessage{
        ServeMessage::Line{R"({"type":"reply","requestId":"q2","agentId":"a1","text":"again"})"}}));
    ASSERT_TRUE(events.wait_for(R"("requestId":"q2")"));
    core.script("bus.mutate", [](const Json&) {
        return FakeCore::ok(Json{{"accepted", false}, {"reason", "busy"}});
    });
    ASSERT_TRUE(loop->handle(ServeMessage{
        ServeMessage::Line{R"({"type":"reply","requestId":"q3","agentId":"a1","text":"more"})"}}));
    ASSERT_TRUE(events.wait_for(R"("requestId":"q3")"));
    // 8001 characters is one past the 8,000 limit. The quoting adds nothing to the text, since x
    // needs no escaping.
    const std::string too_long = std::string(R"({"type":"reply","requestId":"q4","agentId":"a1","text":")") +
                                 std::string(8001, 'x') + "\"}";
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Line{too_long}}));
    ASSERT_TRUE(events.wait_for(R"("requestId":"q4")"));
    std::vector<std::string> results;
    for (const auto& l : events.lines())
        if (l.find("replyResult") != std::string::npos) results.push_back(l);
    // q1 to q4 each yield one replyResult, in order, so results[1..3] are q2, q3 and q4.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(
        results[1],
        R"({"delivery":"queued","message":"Queued in Vesmark","ok":true,"requestId":"q2","type":"replyResult"})");
    EXPECT_EQ(
        results[2],
        R"({"error":"send_failed","message":"Vesmark didn't accept it: busy","ok":false,"requestId":"q3","type":"replyResult"})");
    EXPECT_EQ(
        results[3],
        R"({"error":"message_too_long","message":"Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent.","ok":false,"requestId":"q4","type":"replyResult"})");
    // Three calls, not four: the overlong q4 is refused before anything reaches the core.
    EXPECT_EQ(core.seen_method("bus.mutate").size(), 3u);

    // Focus makes one ui.command.request for c1 with the node id as params, and opens the canvas
    // URL through the fake opener.
    ASSERT_TRUE(loop->handle(
        ServeMessage{ServeMessage::Line{R"({"type":"focus","requestId":"f1","agentId":"a1"})"}}));
    ASSERT_TRUE(events.wait_for(R"("requestId":"f1")"));
    EXPECT_EQ(event_of("attachResult")->dump(), R"({"ok":true,"requestId":"f1","type":"attachResult"})");
    auto focus = core.seen_method("ui.command.request");
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0].body["payload"]["canvasId"], "c1");
    EXPECT_EQ(focus[0].body["payload"]["params"], (Json{{"id", "n1"}}));
    EXPECT_EQ(opened(), "vesmark://canvas/c1\n");
}

// Drives readOnly, pairing, connected and readOnly again by loop turns alone, then checks the
// vesmark events the loop emitted along the way.
TEST_F(LinkLoopFixture, OneEventPerStatusChangeAndPairingRequestsReachTheWorker) {
    std::filesystem::create_directories(tmp.path() / "runtime");
    // A run file without a saved identity gives readOnly with the core reachable.
    core.write_run_file();
    start_link();
    ASSERT_TRUE(turn_until_status(R"("status":"readOnly")"));
    // The pair request is handled as a stdin line; the code shows up in link_text on a later turn.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Line{R"({"type":"vesmark.pair","requestId":"p"})"}}));
    ASSERT_TRUE(turn_until_status(R"("pairingCode":"ABC-123")"));
    core.set_pair_state("approved");
    ASSERT_TRUE(turn_until_status(R"("status":"connected")"));
    ASSERT_TRUE(
        loop->handle(ServeMessage{ServeMessage::Line{R"({"type":"vesmark.forget","requestId":"f"})"}}));
    ASSERT_TRUE(turn_until_status(R"("status":"readOnly")"));

    // Each event differs from the one before it; the first is whatever the
    // link said at the first turn.
    std::vector<std::string> texts;
    for (const auto& l : events.lines()) {
        Json j = Json::parse(l);
        if (j["type"] != "vesmark") continue;
        // Each vesmark event carries only the type and vesmark keys.
        EXPECT_EQ(j.size(), 2u);
        texts.push_back(j["vesmark"].dump());
    }
    // The four statuses driven above give at least four events, and more may appear between them.
    ASSERT_GE(texts.size(), 4u);
    // No two neighbouring events are equal, so an unchanged status text never produces a repeat
    // event.
    for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i], texts[i - 1]);
    // After forget the client is unpaired but still reports the core version.
    EXPECT_EQ(Json::parse(texts.back()), (Json{{"status", "readOnly"},
                                               {"coreVersion", "1.2.3"},
                                               {"paired", false},
                                               {"pairingCode", nullptr},
                                               {"message", nullptr},
                                               {"agentCount", 0}}));
}

// The delivery side against a link worker that a test plays: each reply
// waited for, withdrawn or not, and what the user reads.
struct ScriptedLink : ::testing::Test {
    // The test holds the receiving end of the link's request channel, so it plays the worker by
    // hand. The waits are 1000ms, 3000ms and 300ms.
    ScriptedLink() {
        auto [tx, rx] = runtime::make_channel<vesmark_link::LinkRequest>();
        route.handle.requests = std::move(tx);
        route.handle.shared = std::make_shared<vesmark_link::LinkShared>();
        requests = std::move(rx);
        route.waits = serve::LinkWaits{1000ms, 3000ms, 300ms};
        vesmark_link::TerminalNode n;
        n.canvas_id = "c1";
        n.id = "n1";
        n.cwd = "/work/p";
        // Node n1 in the shared status is the node the agent's host names, so sends resolve to it.
        route.handle.shared->status.nodes.push_back(n);
        agent.kind = model::AgentKind::Claude;
        agent.cwd = "/work/p";
        model::HostApp h;
        h.app = "Vesmark";
        h.node = "n1";
        agent.host = h;
    }

    // The outcome as text: "=word" or the result event's fields.
    static std::string text_of(const std::variant<std::string, serve::DeliveryOutcome>& got) {
        // A word returned by the worker, such as delivered or queued, comes back as the string.
        // Failures are rendered through result_event with type r and requestId q.
        if (auto* w = std::get_if<std::string>(&got)) return "=" + *w;
        return serve::result_event("r", "q", std::get<serve::DeliveryOutcome>(got)).dump();
    }

    serve::LinkRoute route;
    runtime::Receiver<vesmark_link::LinkRequest> requests;
    model::Agent agent;
};

// Each row plays one worker behaviour against send_via_link. It checks both the outcome the user
// reads and whether the claim ended canceled.
TEST_F(ScriptedLink, Replies) {
    struct Row {
        const char* name;
        // What the played worker does with the request; it holds the
        // request (and its reply channel) until this returns.
        std::function<void(vesmark_link::LinkRequest::Deliver&)> play;
        std::string want;
        bool withdrawn = false;  // the claim ends withdrawn
    };
    // Holds the request until the requester has given up.
    std::atomic<bool> done{false};
    // Sleeps in 10ms steps until the test sets done after send_via_link has returned. It is capped
    // at 20s so a stuck requester can't hang the test.
    const auto hold = [&](auto&) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    };
    // A claimed send with a timeout error reads as uncertain. An unclaimed request, whether held
    // or dropped, is withdrawn and reported as nothing sent.
    const Row rows[] = {
        {"delivered",
         [](auto& d) {
             d.claim->claim();
             d.reply.send(std::string("delivered"));
         },
         "=delivered"},
        {"core error",
         [](auto& d) {
             d.claim->claim();
             d.reply.send(pv::Error("BUSY: later"));
         },
         R"({"error":"send_failed","message":"BUSY: later","ok":false,"requestId":"q","type":"r"})"},
        {"timeout error",
         [](auto& d) {
             d.claim->claim();
             d.reply.send(pv::Error("Vesmark isn't reachable: Timeout was reached"));
         },
         R"({"error":"uncertain","message":"Not sure it went in: Vesmark didn't confirm the message (Vesmark isn't reachable: Timeout was reached). Check the terminal before sending again.","ok":false,"requestId":"q","type":"r"})"},
        {"never taken: withdrawn", hold,
         R"({"error":"send_failed","message":"Vesmark was busy. Nothing was sent.","ok":false,"requestId":"q","type":"r"})",
         true},
        {"dropped without a reply", [](auto&) {},
         R"({"error":"send_failed","message":"Vesmark was busy. Nothing was sent.","ok":false,"requestId":"q","type":"r"})",
         true},
        {"taken, never answered",
         [&](auto& d) {
             d.claim->claim();
             hold(d);
         },
         R"({"error":"uncertain","message":"Not sure it went in: Vesmark didn't confirm the message. Check the terminal before sending again.","ok":false,"requestId":"q","type":"r"})"},
        {"taken, answered late",
         [](auto& d) {
             d.claim->claim();
             std::this_thread::sleep_for(1500ms);  // past the first wait, well within the second
             d.reply.send(std::string("queued"));
         },
         "=queued"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Captured from the request, so the claim can be checked after the worker has let go of
        // the request.
        std::shared_ptr<computer::DeliveryTicket> ticket;
        // Reset for every row, since the previous row left it true.
        done = false;
        std::thread worker([&] {
            auto r = requests.recv();
            auto& d = std::get<vesmark_link::LinkRequest::Deliver>(r->v);
            ticket = d.claim;
            EXPECT_EQ(d.node.id, "n1");
            EXPECT_EQ(d.text, "hello");
            row.play(d);
        });
        // Blocks while the worker plays. done is set only after this returns, so a holding row
        // keeps the request for the whole wait.
        auto got = serve::send_via_link(route, agent, "hello");
        done = true;
        worker.join();
        EXPECT_EQ(text_of(got), row.want);
        EXPECT_EQ(ticket->canceled(), row.withdrawn);  // a withdrawn claim is never sent
    }
}

// Overlong text, and an agent whose node is not listed, are refused before any request is sent. A
// closed channel reads as a stopped link.
TEST_F(ScriptedLink, RefusedBeforeAnyRequest) {
    EXPECT_EQ(
        text_of(serve::send_via_link(route, agent, std::string(8001, 'x'))),
        R"({"error":"message_too_long","message":"Vesmark accepts at most 8,000 characters per message. Shorten the message; nothing was sent.","ok":false,"requestId":"q","type":"r"})");
    model::Agent elsewhere = agent;
    elsewhere.host->node = "other";
    EXPECT_EQ(
        text_of(serve::send_via_link(route, elsewhere, "hi")),
        R"({"error":"send_failed","message":"Vesmark no longer lists this agent","ok":false,"requestId":"q","type":"r"})");
    // Neither refusal above put a request on the channel.
    EXPECT_FALSE(requests.try_recv());
    // With the receiver closed, the next send gets the stopped-link error.
    requests.close();
    EXPECT_EQ(
        text_of(serve::send_via_link(route, agent, "hi")),
        R"({"error":"send_failed","message":"Vesmark link stopped","ok":false,"requestId":"q","type":"r"})");
}

TEST_F(ScriptedLink, Focus) {
    const vesmark_link::TerminalNode node = route.handle.shared->status.nodes[0];
    // Takes the focus request and drops it unanswered; the caller reports that as no answer in
    // time.
    std::thread silent([&] { (void)requests.recv(); });
    EXPECT_EQ(
        serve::result_event("r", "q", serve::focus_via_link(route, node)).dump(),
        R"({"error":"send_failed","message":"Vesmark didn't answer in time","ok":false,"requestId":"q","type":"r"})");
    silent.join();
    std::thread refusing([&] {
        auto r = requests.recv();
        // An error status sent back appears as the message unchanged.
        std::get<vesmark_link::LinkRequest::Focus>(r->v).reply.send(
            pv::Status(pv::Error("error: request failed")));
    });
    EXPECT_EQ(
        serve::result_event("r", "q", serve::focus_via_link(route, node)).dump(),
        R"({"error":"send_failed","message":"error: request failed","ok":false,"requestId":"q","type":"r"})");
    refusing.join();
}

}  // namespace
