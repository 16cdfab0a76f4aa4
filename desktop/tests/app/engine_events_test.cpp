// Engine events applied to the App: the hello, snapshots, cards, routines,
// the link, the harness and installed reports, computer use, the app-access
// hold, and the kinds that change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "ui/settings/welcome_choices.h"

namespace {

using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using State = model::EngineHealth::State;
using namespace std::chrono_literals;

// Parses one event's JSON. A parse failure is recorded as a non-fatal test failure that names the
// text, and an empty Value is returned so the test keeps running.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// An App whose engine has greeted, with no request written yet.
std::unique_ptr<app::App> ready(Harness& h, bool computer_use = false) {
    // Fresh App from the harness, with a default setting of no computer use. With it off, the
    // hello writes no computer.prepare and uses no request id, so the first request a test
    // triggers is "shell-1".
    auto a = h.make();
    a->model.prefs.computer_use = computer_use;
    // Clearing the written lines after the hello lets each test compare only what its own events
    // produce.
    a->handle_engine_event(hello());
    h.engine->lines.clear();
    return a;
}

// The failure text shown when the engine's hello does not carry the accepted protocol. The length
// check in HelloTable pins its exact wording.
constexpr const char* kOtherProtocol = "this engine speaks a different protocol; reinstall Pyrvane";

// Only an integer protocol of 3 makes the engine ready. 3.0 and 3e0 are numbers of equal value but
// are refused, like 2, the string "3" and a missing field. The version is optional.
TEST(EngineEvents, HelloTable) {
    struct Case {
        const char* event;
        bool computer_use;
        bool ready;
    };
    const Case cases[] = {
        {R"({"type":"hello","protocol":3,"version":"0.6.16"})", true, true},
        {R"({"type":"hello","protocol":3})", false, true},
        {R"({"type":"hello","protocol":3.0})", true, false},
        {R"({"type":"hello","protocol":3e0})", true, false},
        {R"({"type":"hello","protocol":2})", true, false},
        {R"({"type":"hello","protocol":"3"})", true, false},
        {R"({"type":"hello"})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // Each case gets its own Harness, so request ids restart at shell-1 and the written lines
        // start empty.
        Harness h;
        auto a = h.make();
        a->model.prefs.computer_use = c.computer_use;
        a->handle_engine_event(ev(c.event));
        EXPECT_EQ(a->engine_ready, c.ready);
        if (c.ready) {
            EXPECT_EQ(a->model.engine.state, State::Ready);
        } else {
            EXPECT_EQ(a->model.engine, model::EngineHealth::failed(kOtherProtocol));
            EXPECT_EQ(std::string(kOtherProtocol).size(), 58u);
        }
        std::vector<std::string> expected;
        // computer.prepare goes out only when the hello is accepted and computer use is on, and it
        // carries the first request id.
        if (c.ready && c.computer_use)
            expected.push_back(R"({"enabled":true,"requestId":"shell-1","type":"computer.prepare"})");
        EXPECT_EQ(h.engine->lines, expected);
    }
}

// Request ids keep counting across hellos: two accepted hellos write shell-1 then shell-2 rather
// than reusing shell-1. A hello with protocol 2 then leaves the App refusing to send even a plain
// refresh.
TEST(EngineEvents, EachHelloPreparesComputerUseOnceAndABadOneRefusesRequests) {
    Harness h;
    auto a = h.make();
    a->handle_engine_event(hello());
    a->handle_engine_event(hello());
    EXPECT_EQ(h.engine->lines, (std::vector<std::string>{
                                   R"({"enabled":true,"requestId":"shell-1","type":"computer.prepare"})",
                                   R"({"enabled":true,"requestId":"shell-2","type":"computer.prepare"})"}));
    a->handle_engine_event(hello(2));
    EXPECT_FALSE(a->send_request(ev(R"({"type":"refresh"})")));
}

TEST(EngineEvents, HelloResendsTheAccountSessionOnlyWhenSignedIn) {
    // Runs once signed out and once signed in. The token must reach the engine's input only in the
    // signed-in run.
    for (bool signed_in : {false, true}) {
        SCOPED_TRACE(signed_in);
        Harness h;
        int fds[2];
        // A real pipe stands in for the engine's input so the test can read back exactly what the
        // hello made the App write. O_NONBLOCK keeps the read from blocking when nothing was
        // written.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        platform::OwnedFd read_end(fds[0]);
        h.engine->input.input = std::make_shared<os::InputSlot>();
        h.engine->input.input->pipe = platform::OwnedFd(fds[1]);
        // The handshake is begun and greeted for round 1 before the App is made, as the input
        // needs it to carry writes.
        h.engine->input.handshake = std::make_shared<os::Handshake>();
        h.engine->input.handshake->begin(1);
        h.engine->input.handshake->hello(1, true);
        auto a = h.make();
        // Computer use is off, so the only text that can name the token is the resent account
        // session.
        a->model.prefs.computer_use = false;
        if (signed_in)
            a->account_session = os::AccountSession{"token-1", std::chrono::steady_clock::now() + 1h};
        a->handle_engine_event(hello());
        char buffer[4096];
        ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        // A read that finds nothing returns -1 on the non-blocking pipe. That case, and end of
        // file, become an empty string, which fails only the signed-in run.
        std::string written = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
        EXPECT_EQ(written.find("token-1") != std::string::npos, signed_in) << written;
    }
}

// The entry whose id is a number is dropped and the three good ones are ordered with needs_input
// first. The working agents follow newest stateSince first: n (needs_input), then w2 (9), then w
// (5).
TEST(EngineEvents, SnapshotKeepsGoodAgentsAndSortsThem) {
    Harness h;
    auto a = ready(h);
    a->handle_engine_event(ev(R"({"type":"snapshot","agents":[
        {"id":"w","kind":"claude","handle":"w","state":"working","stateSince":5},
        {"id":5},
        {"id":"n","kind":"codex","handle":"n","state":"needs_input","stateSince":1},
        {"id":"w2","kind":"claude","handle":"w2","state":"working","stateSince":9}]})"));
    std::vector<std::string> ids;
    for (const auto& agent : a->model.agents) ids.push_back(agent.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"n", "w2", "w"}));

    // A snapshot without an agents array empties the agent list and resets the inbox, even with
    // "n" marked fresh. An agents value that is an object rather than an array also leaves the
    // list empty.
    a->model.inbox.fresh = {"n"};
    a->handle_engine_event(ev(R"({"type":"snapshot"})"));
    EXPECT_TRUE(a->model.agents.empty());
    EXPECT_EQ(a->model.inbox, model::Inbox{});
    a->handle_engine_event(ev(R"({"type":"snapshot","agents":{"id":"x"}})"));
    EXPECT_TRUE(a->model.agents.empty());
}

// Drafts survive for agents in the snapshot, for the current recipient even after its agent left,
// and under the empty key. Answers and delivery marks survive only for prompt ids that a listed
// agent still shows.
TEST(EngineEvents, SnapshotPrunesDraftsAndAnswersOfAgentsThatLeft) {
    Harness h;
    auto a = ready(h);
    auto& drafts = a->inputs.drafts;
    drafts.recipient = "gone-recipient";
    drafts.drafts["stays"] = {"hi", 1};
    drafts.drafts["gone"] = {"bye", 2};
    drafts.drafts["gone-recipient"] = {"kept", 3};
    drafts.drafts[""] = {"ask", 4};
    a->model.answered["p-live"] = model::AgentAnswer{};
    a->model.answered["p-old"] = model::AgentAnswer{};
    a->model.answer_delivery["p-live"] = model::AnswerDelivery::Sending;
    a->model.answer_delivery["p-old"] = model::AnswerDelivery::Unsure;

    a->handle_engine_event(ev(R"({"type":"snapshot","agents":[
        {"id":"stays","kind":"claude","handle":"s","state":"needs_input","promptId":"p-live"}]})"));

    std::vector<std::string> kept;
    for (const auto& [id, draft] : drafts.drafts) kept.push_back(id);
    // The expected order is the drafts map's own iteration order.
    EXPECT_EQ(kept, (std::vector<std::string>{"", "gone-recipient", "stays"}));
    EXPECT_EQ(a->model.answered.size(), 1u);
    EXPECT_TRUE(a->model.answered.contains("p-live"));
    EXPECT_EQ(a->model.answer_delivery.size(), 1u);
    EXPECT_TRUE(a->model.answer_delivery.contains("p-live"));
}

// With a chat open on agent "a" and "a" still listed, the snapshot asks for its history. The
// request id is kept as history_request so the reply can be matched.
TEST(EngineEvents, SnapshotAsksForTheOpenChatOrDropsItsPreview) {
    Harness h;
    auto a = ready(h);
    a->model.chat = model::Chat{};
    a->model.chat->agent_id = "a";
    a->handle_engine_event(ev(R"({"type":"snapshot","agents":[{"id":"a","kind":"claude","handle":"a"}]})"));
    EXPECT_EQ(h.engine->lines,
              (std::vector<std::string>{R"({"agentId":"a","requestId":"shell-1","type":"history"})"}));
    EXPECT_EQ(a->history_request, "shell-1");

    a->model.launch_preview = model::LaunchPreview{"claude", "go", "/p", {}};
    // An empty agent list drops the launch preview. Since the chat's agent is gone, no second
    // history request goes out and the line count stays 1.
    a->handle_engine_event(ev(R"({"type":"snapshot","agents":[]})"));
    EXPECT_FALSE(a->model.launch_preview);
    EXPECT_EQ(h.engine->lines.size(), 1u);
}

// A cards event replaces the launches whole. A sending mark survives only for a card still listed
// in the waiting state, so c-answered and c-elsewhere lose theirs.
TEST(EngineEvents, CardsReplaceLaunchesAndKeepOnlyWaitingSendingMarks) {
    Harness h;
    auto a = ready(h);
    a->model.card_sending = {"c-waiting", "c-answered", "c-elsewhere"};
    a->handle_engine_event(ev(R"({"type":"cards","launches":[{"id":"L","kind":"claude","cwd":"/p","title":"t",
        "cards":[{"id":"c-waiting","kind":"ask","state":"waiting"},{"id":"c-answered","kind":"ask","state":"answered"}]}]})"));
    ASSERT_EQ(a->model.launches.size(), 1u);
    EXPECT_EQ(a->model.card_sending, (model::TextSet{"c-waiting"}));

    // No launches field empties both the launches and every sending mark.
    a->handle_engine_event(ev(R"({"type":"cards"})"));
    EXPECT_TRUE(a->model.launches.empty());
    EXPECT_TRUE(a->model.card_sending.empty());

    // One card with a numeric id makes the whole launches list be dropped, not just that card.
    a->model.launches.resize(1);
    a->handle_engine_event(ev(R"({"type":"cards","launches":[{"id":"L","cards":[{"id":7}]}]})"));
    EXPECT_TRUE(a->model.launches.empty());
}

// Each element of an items array is kept, even the bare 5, which gives 2 routines. The error is
// replaced only by a string: absent or numeric leaves "old". Items given as an object leave no
// routines.
TEST(EngineEvents, RoutinesTable) {
    struct Case {
        const char* event;
        std::size_t routines;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"type":"routines","items":[{"id":"r"},5]})", 2, "old"},
        {R"({"type":"routines","items":[],"error":"db locked"})", 0, "db locked"},
        {R"({"type":"routines","items":{},"error":7})", 0, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        Harness h;
        auto a = ready(h);
        a->model.routines = {Value::u64(1)};
        a->model.routine_error = "old";
        a->handle_engine_event(ev(c.event));
        EXPECT_EQ(a->model.routines.size(), c.routines);
        EXPECT_EQ(a->model.routine_error, c.error);
    }
}

TEST(EngineEvents, LinkComputerAndHoldRecords) {
    Harness h;
    auto a = ready(h);
    // The link record is set from its nested object and cleared by an event without one.
    a->handle_engine_event(ev(R"({"type":"vesmark","vesmark":{"status":"connected","paired":true}})"));
    ASSERT_TRUE(a->model.vesmark);
    EXPECT_EQ(a->model.vesmark->status, "connected");
    a->handle_engine_event(ev(R"({"type":"vesmark"})"));
    EXPECT_FALSE(a->model.vesmark);

    a->handle_engine_event(ev(R"({"type":"computer","status":"ready","version":"1.2"})"));
    ASSERT_TRUE(a->model.computer);
    EXPECT_EQ(a->model.computer->status, "ready");
    // A computer event whose status is not a string is ignored, and the earlier "ready" record
    // stays.
    a->handle_engine_event(ev(R"({"type":"computer","status":5})"));
    ASSERT_TRUE(a->model.computer);
    EXPECT_EQ(a->model.computer->status, "ready");

    // The hold handling uses show_me.run_id. Released, it stores the message and writes nothing.
    // Held, it clears the message and asks the engine to stop that run.
    a->show_me.run_id = "run-1";
    a->handle_engine_event(ev(R"({"type":"computerHold","held":false,"message":"paused?"})"));
    EXPECT_FALSE(a->model.control_held);
    EXPECT_EQ(a->model.control_message, "paused?");
    EXPECT_TRUE(h.engine->lines.empty());
    a->handle_engine_event(ev(R"({"type":"computerHold","held":true})"));
    EXPECT_TRUE(a->model.control_held);
    EXPECT_FALSE(a->model.control_message);
    EXPECT_EQ(h.engine->lines, (std::vector<std::string>{R"({"runId":"run-1","type":"show.stop"})"}));
}

// harness.prepare is offered only when no installed kind can run a task. Claude or codex count
// unless listed in neverSetUp, and a vesmark kind counts. Other kinds such as gemini do not. A
// known harness record that is missing still offers it, while installing or ready does not.
TEST(EngineEvents, InstalledOffersTheHarnessOnlyWhenNothingCanRunATask) {
    struct Case {
        const char* name;
        const char* installed;
        const char* harness;  // the known harness record, or nullptr
        bool offered;
    };
    const Case cases[] = {
        {"codex never set up", R"({"kinds":["codex"],"neverSetUp":["codex"]})", nullptr, true},
        {"codex set up", R"({"kinds":["codex"],"neverSetUp":[]})", nullptr, false},
        {"nothing installed", R"({"kinds":[]})", nullptr, true},
        {"only claude listed as never set up, codex usable",
         R"({"kinds":["claude","codex"],"neverSetUp":["claude"]})", nullptr, false},
        {"both never set up", R"({"kinds":["claude","codex"],"neverSetUp":["codex","claude"]})", nullptr,
         true},
        {"other kinds only, never_set_up names another", R"({"kinds":["gemini"],"neverSetUp":["gemini"]})",
         nullptr, true},
        {"harness installed as a kind", R"({"kinds":["vesmark"]})", nullptr, false},
        {"harness missing", R"({"kinds":[]})", R"({"status":"missing"})", true},
        {"harness installing", R"({"kinds":[]})", R"({"status":"installing"})", false},
        {"harness ready", R"({"kinds":[]})", R"({"status":"ready"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto a = ready(h);
        // c.harness + 1 skips the record's opening brace so its fields join the harness event.
        // {"status":"missing"} becomes {"type":"harness","status":"missing"}.
        if (c.harness) a->handle_engine_event(ev(std::string(R"({"type":"harness",)") + (c.harness + 1)));
        a->handle_engine_event(ev(std::string(R"({"type":"installed","installed":)") + c.installed + "}"));
        std::vector<std::string> expected;
        if (c.offered) expected.push_back(R"({"requestId":"shell-1","type":"harness.prepare"})");
        EXPECT_EQ(h.engine->lines, expected);
    }
}

// Installed kinds follow recent use first, in recent order (gemini, codex), then the rest
// (claude). The number 4 and the repeated claude are dropped, and amp is absent because it is not
// installed. The boolean in signedIn is dropped, and a neverSetUp given as a string is read as
// empty.
TEST(EngineEvents, InstalledListsKindsByRecentUse) {
    Harness h;
    auto a = ready(h);
    a->model.prefs.recent_kinds = {"gemini", "codex", "amp"};
    a->handle_engine_event(
        ev(R"({"type":"installed","installed":{"kinds":["claude","codex",4,"gemini","claude"],
        "signedIn":["codex",true],"neverSetUp":"claude"},"harness":{"status":"ready"}})"));
    EXPECT_EQ(a->model.new_session.installed, (std::vector<std::string>{"gemini", "codex", "claude"}));
    EXPECT_EQ(a->model.new_session.signed_in, (std::vector<std::string>{"codex"}));
    EXPECT_TRUE(a->model.new_session.never_set_up.empty());
    EXPECT_TRUE(a->model.new_session.in_pyrvane_available);
    ASSERT_TRUE(a->model.harness);
    EXPECT_EQ(a->model.harness->status, model::HarnessState::Ready);

    // No report at all still marks the kinds as known (an empty list).
    a->handle_engine_event(ev(R"({"type":"installed","harness":{"status":"nope"}})"));
    EXPECT_EQ(a->model.new_session.installed, std::vector<std::string>{});
    EXPECT_EQ(a->model.harness->status, model::HarnessState::Ready);
}

// While the harness is only installing, the waiting launch stays parked. The first ready clears
// harness_wait and sends the launch, and a later ready finds no wait and sends nothing.
TEST(EngineEvents, HarnessReadyStartsTheWaitingLaunchOnce) {
    Harness h;
    auto a = ready(h);
    sessions::SessionLaunch launch;
    launch.kind = "vesmark";
    a->harness_wait = launch;
    a->model.new_session.launching = true;
    a->handle_engine_event(ev(R"({"type":"harness","status":"installing"})"));
    EXPECT_TRUE(a->harness_wait);
    EXPECT_TRUE(a->model.new_session.launching);

    a->handle_engine_event(ev(R"({"type":"harness","status":"ready","version":"2"})"));
    EXPECT_FALSE(a->harness_wait);
    // The launch ran again and went out once.
    auto launches = [&] {
        return std::count_if(h.engine->lines.begin(), h.engine->lines.end(), [](const std::string& line) {
            return line.find(R"("type":"launch")") != std::string::npos;
        });
    };
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(a->model.new_session.launching);
    EXPECT_FALSE(a->model.new_session.launch_error);
    a->handle_engine_event(ev(R"({"type":"harness","status":"ready"})"));
    EXPECT_EQ(launches(), 1);
}

// Welcome's "Try again" on a harness that could not be installed because no
// Node.js download address is set: the row shows the spinner at once and for
// a moment even though the engine fails at once, then the engine's reason.
TEST(EngineEvents, HarnessTryAgainShowsTryingThenTheReason) {
    const char* failed =
        R"x({"type":"harness","status":"failed","message":"no Node.js download address is set (PYRVANE_NODE_URL)"})x";
    const std::string reason =
        "Pyrvane couldn't download Vesmark, the agent it uses when there's no Claude Code or Codex: no "
        "Node.js "
        "download address is set (PYRVANE_NODE_URL).";
    Harness h;
    auto a = ready(h);
    a->model.new_session.installed = std::vector<std::string>{};
    a->handle_engine_event(ev(failed));
    EXPECT_EQ(welcome::task_agent_row(a->model).description, reason);

    // Try again writes harness.prepare and shows the spinner before any reply arrives.
    a->apply_action(app::Action::PrepareHarness{});
    EXPECT_EQ(h.engine->lines.back(), R"({"requestId":"shell-1","type":"harness.prepare"})");
    EXPECT_EQ(welcome::task_agent_row(a->model).control, welcome::TaskAgentControl::Spinner);
    a->handle_engine_event(ev(R"({"type":"harness","status":"installing"})"));
    a->handle_engine_event(ev(failed));
    a->handle_engine_event(
        ev(R"({"type":"installed","installed":{"kinds":[]},"harness":)"
           R"x({"status":"failed","message":"no Node.js download address is set (PYRVANE_NODE_URL)"}})x"));
    // The installing, failed and installed events all come at once, yet the row keeps the spinner.
    // Only after the test clock moves 1600ms does it go back to Try again with the engine's
    // reason.
    a->update();
    EXPECT_EQ(welcome::task_agent_row(a->model).control, welcome::TaskAgentControl::Spinner);
    h.clock->advance(1600ms);
    a->update();
    EXPECT_EQ(welcome::task_agent_row(a->model).control, welcome::TaskAgentControl::TryAgain);
    EXPECT_EQ(welcome::task_agent_row(a->model).description, reason);
}

// A failed harness ends the waiting launch and reports an error prefixed for the user. A missing
// message becomes "unknown error".
TEST(EngineEvents, HarnessFailureReportsTheWaitingLaunch) {
    struct Case {
        const char* event;
        const char* error;
    };
    const Case cases[] = {
        {R"({"type":"harness","status":"failed","message":"no disk"})",
         "Couldn't install Vesmark Harness: no disk"},
        {R"({"type":"harness","status":"failed"})", "Couldn't install Vesmark Harness: unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        Harness h;
        auto a = ready(h);
        a->harness_wait = sessions::SessionLaunch{};
        a->model.new_session.launching = true;
        a->handle_engine_event(ev(c.event));
        EXPECT_FALSE(a->harness_wait);
        EXPECT_FALSE(a->model.new_session.launching);
        EXPECT_EQ(a->model.new_session.launch_error, c.error);
    }
    // A bad record is dropped whole.
    Harness h;
    auto a = ready(h);
    a->harness_wait = sessions::SessionLaunch{};
    a->handle_engine_event(ev(R"({"type":"harness","status":"exploded"})"));
    EXPECT_TRUE(a->harness_wait);
    EXPECT_FALSE(a->model.harness);
}

// Type names are matched exactly, so "Hello" is unknown. A numeric type, a missing type, an array
// and a bare string likewise change no state and write nothing.
TEST(EngineEvents, UnknownKindsChangeNothing) {
    const char* events[] = {
        R"({"type":"Hello","protocol":3})",
        R"({"type":5})",
        R"({"type":"phone","paired":true})",
        R"({"type":"showQuery","runId":"r"})",
        R"({"protocol":3})",
        R"([1,2])",
        R"("hello")",
    };
    for (const char* text : events) {
        SCOPED_TRACE(text);
        Harness h;
        // Built without a hello, so engine_ready must stay false after each event.
        auto a = h.make();
        model::Model before = a->model;
        a->handle_engine_event(ev(text));
        EXPECT_FALSE(a->engine_ready);
        EXPECT_EQ(a->model.engine, before.engine);
        EXPECT_EQ(a->model.agents.size(), 0u);
        EXPECT_FALSE(a->model.toast);
        EXPECT_TRUE(h.engine->lines.empty());
    }
}

TEST(EngineEvents, ToolkitEventReachesItsHandler) {
    Harness h;
    auto a = ready(h);
    // With toolkit_open_after set, a successful toolkit event tries to open the reported path. The
    // test's opener fails, so a toast must appear.
    a->toolkit_open_after = true;  // "Open List" asked for it; the test's opener fails
    a->handle_engine_event(ev(R"({"type":"toolkit","ok":true,"path":"/tmp/x.md"})"));
    ASSERT_TRUE(a->model.toast);
    // rfind with position 0 checks that the toast text begins with this prefix.
    EXPECT_EQ(a->model.toast->text.rfind("Couldn't open the toolkit list: ", 0), 0u);
}

}  // namespace
