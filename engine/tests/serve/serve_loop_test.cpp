// The serve loop on a set clock: when it asks for scans, when a scan becomes a
// snapshot, the agent seen/gone log, request lines (bad ones, refresh,
// shutdown), history and launch answers, and how the loop ends.
#include "serve/serve_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/json/writer.h"
#include "model/request.h"
#include "model/snapshot.h"
#include "serve/agent_log_text.h"
#include "support/serve_fakes.h"

namespace {

using namespace std::chrono_literals;
using serve::ScanRequest;
using serve::ServeMessage;

// A clock that moves only when advance is called, so the tests choose exactly when each deadline
// is reached.
class FakeClock final : public runtime::Clock {
public:
    time_point now() const override { return t; }
    std::uint64_t unix_millis() const override { return wall; }
    // Steady time and wall milliseconds move by the same amount, so after advancing 1500ms the
    // next snapshot's generatedAt is exactly 1500 more than the first one's.
    void advance(std::chrono::milliseconds d) {
        t += d;
        wall += static_cast<std::uint64_t>(d.count());
    }

    // Starts 1000 hours after the clock's epoch, so times set earlier than now, such as
    // launch_started in the launch test, still fall after that epoch.
    time_point t{std::chrono::hours(1000)};
    // Every snapshot carries this wall value until the clock is advanced; the first-scan test
    // expects exactly this number as generatedAt.
    std::uint64_t wall = 1767323045000;
};

// Builds an agent that has only an id, a handle equal to that id, and a state; with no route set
// it logs as "via none".
model::Agent agent(std::string id, model::AgentState state = model::AgentState::Idle) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = a.id;
    a.state = state;
    return a;
}

ServeMessage line(std::string text) { return ServeMessage{ServeMessage::Line{std::move(text)}}; }
ServeMessage scanned(std::vector<model::Agent> agents) {
    return ServeMessage{ServeMessage::Scanned{std::move(agents)}};
}

// A loop on a set clock whose output lands in vectors.
struct LoopFixture : ::testing::Test {
    // The fixture keeps the scan receiver and plays the scanner itself, so a scan only finishes
    // when a test hands a Scanned message to handle.
    LoopFixture() {
        auto [loop_tx, loop_rx] = runtime::make_channel<ServeMessage>();
        auto [scan_tx, scan_rx] = runtime::make_channel<ScanRequest>(serve::kScannerChannelCapacity);
        scans = std::move(scan_rx);
        serve::LoopIo io;
        io.clock = &clock;
        // Events are kept in compact JSON so that tests compare whole output lines as strings.
        io.write_event = [this](const runtime::EngineEvent& e) { events.push_back(pv::json::compact(e)); };
        io.log = [this](std::string_view m) { logs.emplace_back(m); };
        io.stderr_line = [this](std::string_view l) { errs.emplace_back(l); };
        // The loop sits in an optional so it can be built here, once the channels exist, and then
        // take ownership of the receiver and the io.
        loop.emplace(serve::LoopState::at_start(clock.now(), std::move(loop_tx), std::move(scan_tx),
                                                testing_support::idle_services()),
                     std::move(loop_rx), std::move(io));
    }

    // The Scan requests the loop sent since the last call.
    int scans_sent() {
        // Drains every queued request but counts only Scan ones; because the queue is emptied,
        // each call counts only what was sent since the previous call.
        int n = 0;
        while (auto r = scans.try_recv()) n += std::holds_alternative<ScanRequest::Scan>(r->v) ? 1 : 0;
        return n;
    }

    // One whole scan round: the turn asks, the result comes back.
    void scan_round(std::vector<model::Agent> agents) {
        // Asserts exactly one scan request, so callers must move the clock at least 1500ms (or
        // send a refresh) between rounds; a true result from handle means the loop goes on.
        loop->begin_turn();
        ASSERT_EQ(scans_sent(), 1);
        ASSERT_TRUE(loop->handle(scanned(std::move(agents))));
    }

    std::string snapshot_text(const std::vector<model::Agent>& agents) {
        // Uses the clock's current wall time, so call it at the same clock reading as the scan it
        // is compared with.
        return pv::json::compact(model::snapshot_event(agents, clock.wall));
    }

    FakeClock clock;
    serve::ScanReceiver scans;
    std::optional<serve::ServeLoop> loop;
    std::vector<std::string> events, logs, errs;
};

TEST_F(LoopFixture, AsksForAScanAtOnceThenEveryInterval) {
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 1);
    EXPECT_TRUE(loop->state().scan_in_flight);
    EXPECT_EQ(loop->state().scan_deadline, clock.now() + 1500ms);

    // One millisecond short of the 1500ms deadline.
    clock.advance(1499ms);
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 0);

    // Due, but the first scan has not come back: not asked twice, and the
    // deadline still moves on.
    clock.advance(1ms);
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 0);
    // The deadline moves on even though no request was sent while one is in flight.
    EXPECT_EQ(loop->state().scan_deadline, clock.now() + 1500ms);

    // The result clears the in-flight flag but keeps the deadline set at 1500ms. The next scan is
    // therefore due at 3000ms: 2500ms is too early, and 3000ms is due.
    ASSERT_TRUE(loop->handle(scanned({})));
    EXPECT_FALSE(loop->state().scan_in_flight);
    clock.advance(1000ms);
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 0);
    clock.advance(500ms);
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 1);
}

// When sending to the scanner fails, nothing is marked as in flight, and the deadline still moves
// on by the full interval.
TEST_F(LoopFixture, ClosedScannerChannelLeavesNoScanInFlight) {
    scans.close();
    loop->begin_turn();
    EXPECT_FALSE(loop->state().scan_in_flight);
    EXPECT_EQ(loop->state().scan_deadline, clock.now() + 1500ms);
}

// The very first scan writes a snapshot even when the list is empty; with no agents there is
// nothing to log as seen or gone.
TEST_F(LoopFixture, FirstScanAlwaysWritesASnapshotEvenWithoutAgents) {
    scan_round({});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], R"({"agents":[],"generatedAt":1767323045000,"type":"snapshot"})");
    EXPECT_TRUE(logs.empty());
}

// Trace: a snapshot at 0ms; identical lists at 1500ms and 9999ms write nothing. At 10000ms the
// list may be sent again.
TEST_F(LoopFixture, SameListIsSentAgainOnlyAfterTenWholeSeconds) {
    const std::vector<model::Agent> list{agent("a"), agent("b")};
    scan_round(list);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], snapshot_text(list));

    clock.advance(1500ms);
    scan_round(list);
    clock.advance(8499ms);  // 9.999 s after the snapshot
    scan_round(list);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(loop->state().scan_in_flight);

    clock.advance(1ms);  // 10 s
    // The scan sent at 9999ms set the deadline to 11499ms, so a refresh is what makes a scan due
    // at 10000ms.
    ASSERT_TRUE(loop->handle(line(R"({"type":"refresh"})")));
    scan_round(list);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], snapshot_text(list));
    // Seen lines come only from the first round, because the later rounds carry the same ids.
    EXPECT_EQ(logs,
              (std::vector<std::string>{"agent seen: a via none (Idle)", "agent seen: b via none (Idle)"}));
}

// A change of state alone writes a snapshot; seen and gone lines follow only changes of id.
TEST_F(LoopFixture, AnyChangedFieldWritesASnapshotWithoutSeenOrGone) {
    scan_round({agent("a")});
    logs.clear();
    clock.advance(1500ms);
    scan_round({agent("a", model::AgentState::Working)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], snapshot_text({agent("a", model::AgentState::Working)}));
    EXPECT_TRUE(logs.empty());

    // Order counts: the same agents in another order are another list.
    clock.advance(1500ms);
    scan_round({agent("a", model::AgentState::Working), agent("b")});
    clock.advance(1500ms);
    scan_round({agent("b"), agent("a", model::AgentState::Working)});
    // Four events: the first list, a's new state, b added, and the reordered list.
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(LoopFixture, ChangedIdIsLoggedSeenThenGone) {
    scan_round({agent("old"), agent("kept")});
    logs.clear();
    clock.advance(1500ms);
    scan_round({agent("kept"), agent("new", model::AgentState::NeedsInput)});
    // A new id is logged before a missing one, and the stored agents keep the scan's order.
    EXPECT_EQ(logs, (std::vector<std::string>{"agent seen: new via none (NeedsInput)", "agent gone: old"}));
    // The stored agents are the latest scan's list as given, including its order.
    EXPECT_EQ(loop->state().agents,
              (std::vector<model::Agent>{agent("kept"), agent("new", model::AgentState::NeedsInput)}));
}

struct LogTextRow {
    const char* name;
    // Edits a bare agent built by agent("a1") into the case the row covers.
    std::function<void(model::Agent&)> set;
    const char* want;
};

// Text is the id, "via" and the route kind, then the pane with "-L socket" only when a socket is
// set, then "in" and the host name when a host is set, then the state in parentheses. A pty route
// prints as "pty" without its session.
TEST(AgentLogText, Rows) {
    static const LogTextRow kRows[] = {
        {"logtext-1 bare", [](model::Agent&) {}, "a1 via none (Idle)"},
        {"logtext-2 tmux pane with socket",
         [](model::Agent& a) {
             a.route.via = model::Route::Tmux{};
             a.tmux = model::TmuxPane{"/tmp/tmux-1000/default", "main:1.0", "%3"};
             a.state = model::AgentState::Working;
         },
         "a1 via tmux pane -L /tmp/tmux-1000/default main:1.0 (Working)"},
        {"logtext-3 tmux pane without socket",
         [](model::Agent& a) {
             a.route.via = model::Route::Tmux{};
             a.tmux = model::TmuxPane{std::nullopt, "w:0.1", "%1"};
         },
         "a1 via tmux pane w:0.1 (Idle)"},
        {"logtext-4 host app",
         [](model::Agent& a) {
             a.host = model::HostApp{"kitty", 7, "/usr/bin/kitty", std::nullopt, std::nullopt};
             a.state = model::AgentState::Waiting;
         },
         "a1 via none in kitty (Waiting)"},
        {"logtext-5 pty with pane and host",
         [](model::Agent& a) {
             a.route.via = model::Route::Pty{"s1"};
             a.tmux = model::TmuxPane{"sock", "t", "%2"};
             a.host = model::HostApp{"foot", 1, "/usr/bin/foot", std::nullopt, std::nullopt};
             a.state = model::AgentState::Unknown;
         },
         "a1 via pty pane -L sock t in foot (Unknown)"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh agent, so edits made by one row never reach the next.
        model::Agent a = agent("a1");
        row.set(a);
        EXPECT_EQ(serve::agent_log_text(a), row.want);
    }
}

// A refresh carrying extra fields such as requestId or x is still accepted as a refresh.
TEST_F(LoopFixture, RefreshMakesTheNextScanDueAtOnce) {
    scan_round({});
    clock.advance(100ms);
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 0);

    ASSERT_TRUE(loop->handle(line(R"({"type":"refresh","requestId":"shell-1","x":[{}]})")));
    // Refresh sets the deadline to the current time, so the next turn asks for a scan at once.
    EXPECT_EQ(loop->state().scan_deadline, clock.now());
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 1);

    // While that scan runs, another refresh asks for no second one.
    ASSERT_TRUE(loop->handle(line(R"({"type":"refresh"})")));
    loop->begin_turn();
    EXPECT_EQ(scans_sent(), 0);
    // Refreshes write no event of their own and report nothing on stderr.
    EXPECT_TRUE(events.size() == 1 && errs.empty());
}

struct BadLineRow {
    const char* name;
    std::string line;
};

// The expected stderr line is built from Request::from_line's own error text, so the loop must
// report that parse error unchanged after its prefix. Row 4 shows that type names are matched with
// their exact case.
TEST_F(LoopFixture, BadLinesGiveOneStderrLineAndNoEvent) {
    static const BadLineRow kRows[] = {
        {"bad-1 empty line", ""},
        {"bad-2 not json", "hello"},
        {"bad-3 cut shutdown", R"({"type":"shutd)"},
        {"bad-4 unknown type", R"({"type":"Refresh"})"},
        {"bad-5 two objects", R"({"type":"refresh"} {"type":"shutdown"})"},
        {"bad-6 reply without its keys", R"({"type":"reply","requestId":"shell-9"})"},
        {"bad-7 a lone carriage return", "\r"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row so that each bad line is checked for exactly one report.
        errs.clear();
        auto err = model::Request::from_line(row.line);
        ASSERT_FALSE(err.ok());
        // A bad line never ends the loop, not even a cut-off shutdown.
        EXPECT_TRUE(loop->handle(line(row.line)));
        EXPECT_EQ(errs,
                  std::vector<std::string>{"pyrvane-engine: bad request (" + err.error().full_text() + ")"});
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logs.empty());
}

TEST_F(LoopFixture, BadLineTextsAsTheDesktopLogShowsThem) {
    EXPECT_TRUE(loop->handle(line("")));
    EXPECT_TRUE(loop->handle(line(R"({"type":"Refresh"})")));
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_EQ(errs[0], "pyrvane-engine: bad request (EOF while parsing a value at line 1 column 0)");
    // rfind from position 0 equal to 0 means errs[1] starts with this text; only the start of the
    // message is pinned.
    EXPECT_EQ(errs[1].rfind(
                  "pyrvane-engine: bad request (unknown variant `<7 bytes>`, expected one of `shutdown`", 0),
              0u)
        << errs[1];
}

// Shutdown in object form, shutdown in array form, and end of input each make handle return false,
// and none of them writes or logs anything.
TEST_F(LoopFixture, ShutdownAndEndOfInputEndTheLoop) {
    EXPECT_FALSE(loop->handle(line(R"({"type":"shutdown"})")));
    EXPECT_FALSE(loop->handle(line(R"(["shutdown"])")));
    EXPECT_FALSE(loop->handle(ServeMessage{ServeMessage::InputEnded{}}));
    EXPECT_TRUE(events.empty() && errs.empty() && logs.empty());
}

TEST_F(LoopFixture, HistoryDoneWritesHistoryResult) {
    // Set by hand because no history request went through the loop; HistoryDone clears it.
    loop->state().history_in_flight = true;
    std::vector<model::ChatMessage> turns{{model::Role::User, "hi", "2026-01-02T03:04:05.000Z"},
                                          {model::Role::Agent, "hello", std::nullopt}};
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::HistoryDone{"shell-3", "a1", turns}}));
    EXPECT_FALSE(loop->state().history_in_flight);
    // Messages given as nullopt are written as supported false with an empty list, while an empty
    // vector is written as supported true.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::HistoryDone{"shell-4", "gone", std::nullopt}}));
    ASSERT_TRUE(loop->handle(
        ServeMessage{ServeMessage::HistoryDone{"shell-5", "a2", std::vector<model::ChatMessage>{}}}));
    // The output keys come out sorted, and a turn without a timestamp has no "at" key.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(
        events[0],
        R"({"agentId":"a1","messages":[{"at":"2026-01-02T03:04:05.000Z","role":"user","text":"hi"},)"
        R"({"role":"agent","text":"hello"}],"requestId":"shell-3","supported":true,"type":"historyResult"})");
    EXPECT_EQ(
        events[1],
        R"({"agentId":"gone","messages":[],"requestId":"shell-4","supported":false,"type":"historyResult"})");
    EXPECT_EQ(
        events[2],
        R"({"agentId":"a2","messages":[],"requestId":"shell-5","supported":true,"type":"historyResult"})");
}

struct LaunchRow {
    const char* name;
    const char* event;  // the launch thread's event, as JSON
    const char* log;
};

// Missing ok, or an ok that is not a boolean, counts as failed. A requestId that is not a string
// logs as empty. A result without a session logs as "none (a terminal window)", and a warning
// follows after a semicolon.
TEST_F(LoopFixture, LaunchDoneIsLoggedAndWrittenUnchanged) {
    static const LaunchRow kRows[] = {
        {"launch-1 started",
         R"({"type":"launchResult","ok":true,"requestId":"shell-1","session":"pv-7","agentId":"x"})",
         "launch shell-1: started after 2345 ms, session pv-7"},
        {"launch-2 started with a warning, no session",
         R"({"type":"launchResult","ok":true,"requestId":"shell-2","warning":"no bus"})",
         "launch shell-2: started after 2345 ms, session none (a terminal window); no bus"},
        {"launch-3 failed",
         R"({"type":"launchResult","ok":false,"requestId":"shell-3","message":"no such folder"})",
         "launch shell-3: failed after 2345 ms: no such folder"},
        {"launch-4 no ok, no message", R"({"type":"launchResult","requestId":"shell-4"})",
         "launch shell-4: failed after 2345 ms: "},
        {"launch-5 ok not a boolean, texts of other types",
         R"({"type":"launchResult","ok":"true","requestId":5})", "launch : failed after 2345 ms: "},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        events.clear();
        logs.clear();
        // Set again for each row because handling LaunchDone clears the flag.
        loop->state().launch_in_flight = true;
        // 2345.5ms before now; the log shows 2345 ms, so the elapsed time is cut down to whole
        // milliseconds.
        loop->state().launch_started = clock.now() - 2345ms - 500us;
        auto ev = runtime::EngineEvent::parse(row.event);
        ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::LaunchDone{ev}}));
        EXPECT_FALSE(loop->state().launch_in_flight);
        EXPECT_EQ(logs, std::vector<std::string>{row.log});
        // The event is written exactly as parsed, not rebuilt.
        EXPECT_EQ(events, std::vector<std::string>{pv::json::compact(ev)});
    }
}

TEST(ServeLoopRun, EndsOnEndOfInputAndWhenEverySenderIsGone) {
    for (bool by_end_of_input : {true, false}) {
        SCOPED_TRACE(by_end_of_input ? "end of input" : "senders gone");
        auto [loop_tx, loop_rx] = runtime::make_channel<ServeMessage>();
        auto [scan_tx, scan_rx] = runtime::make_channel<ScanRequest>(serve::kScannerChannelCapacity);
        serve::LoopIo io = serve::LoopIo::standard();
        std::vector<std::string> events;
        io.write_event = [&](const runtime::EngineEvent& e) { events.push_back(pv::json::compact(e)); };
        // The state gets an empty LoopSender, so the test's loop_tx is the only sender and
        // resetting it leaves none.
        auto state = serve::LoopState::at_start(io.clock->now(), serve::LoopSender{}, std::move(scan_tx),
                                                testing_support::idle_services());
        serve::ServeLoop loop(std::move(state), std::move(loop_rx), io);
        // run blocks until the loop ends, so it runs on its own thread while this thread answers
        // the scan.
        std::thread t([&loop] { loop.run(); });
        // The loop asks for a scan at once; answer it as the scanner would.
        auto req = scan_rx.recv();
        ASSERT_TRUE(req && std::holds_alternative<ScanRequest::Scan>(req->v));
        // Answering the scan yields the one snapshot expected in both cases.
        loop_tx.send(scanned({}));
        if (by_end_of_input)
            loop_tx.send(ServeMessage{ServeMessage::InputEnded{}});
        else
            loop_tx.reset();
        // join returns only after run has returned, so a loop that never ends hangs the test here.
        t.join();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].find(R"("type":"snapshot")"), std::string::npos);
    }
}

}  // namespace
