// The dispatcher on a set clock, fed request lines through the serve loop:
// the typing requests' checks, results and scan times, focus and attach,
// history and launch with their busy rules, the worker requests without
// their workers, the at-once answers and the request threads' events.
#include "serve/dispatch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/support.h"
#include "serve/phone_road.h"
#include "serve/request_threads.h"
#include "show/show_handle.h"
#include "support/serve_fakes.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using serve::DeliveryOutcome;
using serve::ScanRequest;
using serve::ServeMessage;
using testing_support::BodyLog;
using testing_support::Catcher;
using testing_support::FakeBody;
using testing_support::FakeClock;

// Feeds request lines and loop messages to a ServeLoop built by the fixture, then checks the
// events it writes, the scan deadline it sets, its log lines, and what reaches the scanner,
// worker, phone-host and show channels. The fixture keeps the receiving ends of the loop and
// scanner channels. Messages that threads post back are therefore read with next_posted and handed
// to handle() by hand, as finish_launch does. Deliveries run on fake bodies and a fake clock.
// Services start idle, and each test installs a table with the hooks it needs through use().
model::Agent reachable(std::string id) {
    model::Agent a;
    a.id = std::move(id);
    a.can_reply = true;
    a.route.via = model::Route::Pty{"s-" + a.id};
    return a;
}

model::Agent asking(std::string id, model::QuestionKind kind, std::string prompt_id) {
    // Starts from reachable, so the agent has the pty route s-<id> and can_reply set, then adds
    // the open question and its prompt id.
    model::Agent a = reachable(std::move(id));
    a.question_kind = kind;
    a.prompt_id = std::move(prompt_id);
    return a;
}

// Each pair gives one question's option count and whether it is multi-select, with options named
// option 0, option 1 and so on; {{3,false},{3,true}} makes two three-option questions, the second
// multi-select, and always adds the Always allow label.
model::Choices choices(std::vector<std::pair<std::size_t, bool>> questions, bool always = false) {
    model::Choices c;
    if (always) c.always = "Always allow";
    for (auto [options, multi] : questions) {
        model::ChoiceQuestion q;
        q.question = "which?";
        q.multi_select = multi;
        for (std::size_t i = 0; i < options; ++i) q.options.push_back({"option " + std::to_string(i), {}});
        c.questions.push_back(q);
    }
    return c;
}

std::string refused(std::string_view type, std::string_view id, std::string_view code,
                    std::string_view message) {
    // nlohmann::json keeps object keys sorted, so dump() writes error, message, ok, requestId,
    // type in that order whatever order they are listed in here.
    nlohmann::json j = {
        {"error", code}, {"message", message}, {"ok", false}, {"requestId", id}, {"type", type}};
    return j.dump();
}

struct DispatchFixture : ::testing::Test {
    DispatchFixture() {
        // loop_tx goes into the loop state, so whatever request threads post back lands in posted;
        // the loop itself gets unused_rx, whose sender is a local of this constructor, and the
        // tests reach the loop only through handle().
        auto [loop_tx, loop_rx] = runtime::make_channel<ServeMessage>();
        // The scanner channel keeps its real capacity, so the history test can fill it.
        auto [scan_tx, scan_rx] = runtime::make_channel<ScanRequest>(serve::kScannerChannelCapacity);
        auto [unused_tx, unused_rx] = runtime::make_channel<ServeMessage>();
        posted = std::move(loop_rx);
        scans = std::move(scan_rx);
        serve::LoopIo io;
        io.clock = &clock;
        io.write_event = [this](const runtime::EngineEvent& e) { events.event(e); };
        io.log = [this](std::string_view m) { logs.add(std::string(m)); };
        io.stderr_line = [this](std::string_view l) { logs.add(std::string(l)); };
        serve::LoopState state = serve::LoopState::at_start(
            clock.now(), std::move(loop_tx), std::move(scan_tx), testing_support::idle_services());
        serve::DeliverySetup setup;
        setup.clock = &clock;
        setup.gate = &gate;
        setup.make_body = [log = body] { return std::make_unique<FakeBody>(log); };
        // The state's deliveries become workers whose bodies are FakeBody objects that all record
        // into body.
        state.deliveries = serve::DeliveryWorkers(setup);
        // The loop is built last and takes the state and io by move, so from here on the tests
        // reach the state only through state().
        loop.emplace(std::move(state), std::move(unused_rx), std::move(io));
    }

    // Every worker lets go of the fixture before it goes.
    ~DispatchFixture() override {
        // An empty list of kept agents lets every route's worker finish and end; the wait keeps
        // clock, gate and body alive until no FakeBody remains.
        serve::forget_gone_routes(state().deliveries, {});
        EXPECT_TRUE(body->wait([&] { return body->bodies_alive == 0; }));
    }

    // Returns what handle() returns; the tests expect true for every request but shutdown.
    bool line(const std::string& text) { return loop->handle(ServeMessage{ServeMessage::Line{text}}); }
    serve::LoopState& state() { return loop->state(); }
    void use(serve::EngineServices s) {
        // Replaces the whole service table; requests handled after this see the new one.
        state().services = std::make_shared<serve::EngineServices>(std::move(s));
    }

    // The next message a thread posted to the loop.
    std::optional<ServeMessage> next_posted() {
        std::optional<ServeMessage> m;
        // Waits up to kWaitLimit of real time; the optional stays empty if nothing was posted.
        posted.recv_until(std::chrono::steady_clock::now() + testing_support::kWaitLimit, m);
        return m;
    }
    // Handles the next LaunchDone as the loop does.
    void finish_launch() {
        auto m = next_posted();
        // Asserts that the post is a LaunchDone and feeds it back through handle(), as the loop
        // would.
        ASSERT_TRUE(m && std::holds_alternative<ServeMessage::LaunchDone>(m->v));
        ASSERT_TRUE(loop->handle(std::move(*m)));
    }

    FakeClock clock;
    computer::AppAccessGate gate;
    std::shared_ptr<BodyLog> body = std::make_shared<BodyLog>();
    Catcher events, logs;
    serve::LoopReceiver posted;
    serve::ScanReceiver scans;
    std::optional<serve::ServeLoop> loop;
};

// [SECTION] typing requests

struct UnknownRow {
    const char* name;
    std::string line;
    std::string want;
    bool moves_scan;  // the next scan comes 0.3 s later
};

// The agent list holds only b, so every request for a is refused as unknown_agent and no job is
// queued. Each typing request moves the next scan to 300 ms from now, while focus leaves it where
// it was. The keys row names Enter, which refuse-1 shows is an unknown key name, so the agent is
// checked before the keys.
TEST_F(DispatchFixture, TypingRequestsForAnUnknownAgentAreAnsweredAtOnce) {
    static const UnknownRow kRows[] = {
        {"unknown-1 reply", R"({"type":"reply","requestId":"q1","agentId":"a","text":"hi"})",
         refused("replyResult", "q1", "unknown_agent", "no agent a"), true},
        {"unknown-2 keys, before the unknown key name",
         R"({"type":"keys","requestId":"q2","agentId":"a","keys":["Enter"]})",
         refused("replyResult", "q2", "unknown_agent", "no agent a"), true},
        {"unknown-3 send", R"({"type":"send","requestId":"q3","agentId":"a","text":"hi"})",
         refused("sendResult", "q3", "unknown_agent", "no agent a"), true},
        {"unknown-4 answer",
         R"({"type":"answer","requestId":"q4","agentId":"a","promptId":"p","answer":{"kind":"yes"}})",
         refused("replyResult", "q4", "unknown_agent", "no agent a"), true},
        {"unknown-5 focus", R"({"type":"focus","requestId":"q5","agentId":"a"})",
         refused("attachResult", "q5", "unknown_agent", "no agent a"), false},
    };
    state().agents = {reachable("b")};
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        events.clear();
        const auto before = state().scan_deadline;
        // Each row moves the clock 10 ms, so a deadline left alone can't equal now + 300 ms and
        // the two outcomes are told apart.
        clock.advance(10ms);
        ASSERT_TRUE(line(row.line));
        EXPECT_EQ(events.lines(), std::vector<std::string>{row.want});
        EXPECT_EQ(state().scan_deadline, row.moves_scan ? clock.now() + 300ms : before);
    }
    EXPECT_TRUE(body->delivered.empty());
    EXPECT_TRUE(state().deliveries.routes().empty());
}

struct RefusalRow {
    const char* name;
    model::Agent agent;
    std::string line;
    std::string want;
};

// Every row is refused before a job is queued, so no route is ever registered, and each refusal
// moves the next scan to now + 300 ms; the clock stands still between rows, so that deadline is
// the same for all nine.
TEST_F(DispatchFixture, RefusalsOfTheChecksBeforeQueueing) {
    model::Agent permission = asking("a", model::QuestionKind::Permission, "p1");
    permission.choices = choices({});
    model::Agent ten = asking("a", model::QuestionKind::Choice, "p1");
    // Ten options, so the pick at index 9 in refuse-6 is the tenth, refused as one that can't be
    // picked; queue-4 shows index 2 passing.
    ten.choices = choices({{10, false}});
    model::Agent two = asking("a", model::QuestionKind::Choice, "p1");
    // The first question is single-select and the second multi-select; refuse-7 gives one pick
    // list for the two questions, and refuse-8 gives two picks for the single-select one.
    two.choices = choices({{3, false}, {3, true}});
    model::Agent silent = reachable("a");
    // Known and routed, but can_reply is off, so send is refused not_reachable.
    silent.can_reply = false;
    const RefusalRow rows[] = {
        {"refuse-1 unknown key name", reachable("a"),
         R"({"type":"keys","requestId":"k","agentId":"a","keys":["Escape","Enter"]})",
         refused("replyResult", "k", "bad_request", "unknown key")},
        {"refuse-2 keys for an open prompt without its id", permission,
         R"({"type":"keys","requestId":"k","agentId":"a","keys":["y"]})",
         refused("replyResult", "k", "bad_request", "keys for a prompt must name the prompt")},
        {"refuse-3 keys naming another prompt", permission,
         R"({"type":"keys","requestId":"k","agentId":"a","keys":["y"],"promptId":"p0"})",
         refused("replyResult", "k", "prompt_changed",
                 "That prompt was already answered or replaced. Check the terminal.")},
        {"refuse-4 answer without an open question", reachable("a"),
         R"({"type":"answer","requestId":"k","agentId":"a","promptId":"p1","answer":{"kind":"no"}})",
         refused("replyResult", "k", "prompt_changed", "That question has changed. Check the terminal.")},
        {"refuse-5 always without its option", permission,
         R"({"type":"answer","requestId":"k","agentId":"a","promptId":"p1","answer":{"kind":"always"}})",
         refused("replyResult", "k", "prompt_changed", "That question has changed. Check the terminal.")},
        {"refuse-6 the tenth option", ten,
         R"({"type":"answer","requestId":"k","agentId":"a","promptId":"p1","answer":{"kind":"picks","picks":[[9]]}})",
         refused("replyResult", "k", "bad_request", "that option can't be picked from Pyrvane")},
        {"refuse-7 picks for one of two questions", two,
         R"({"type":"answer","requestId":"k","agentId":"a","promptId":"p1","answer":{"kind":"picks","picks":[[0]]}})",
         refused("replyResult", "k", "bad_request", "answer every question")},
        {"refuse-8 two picks for a single-select question", two,
         R"({"type":"answer","requestId":"k","agentId":"a","promptId":"p1","answer":{"kind":"picks","picks":[[0,1],[]]}})",
         refused("replyResult", "k", "bad_request", "pick one of the options for each question")},
        {"refuse-9 an agent that cannot be typed into", silent,
         R"({"type":"send","requestId":"k","agentId":"a","text":"x"})",
         refused("sendResult", "k", "not_reachable", "Pyrvane can't type into this terminal yet")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        state().agents = {row.agent};
        ASSERT_TRUE(line(row.line));
        EXPECT_EQ(events.lines(), std::vector<std::string>{row.want});
        EXPECT_EQ(state().scan_deadline, clock.now() + 300ms);
    }
    EXPECT_TRUE(state().deliveries.routes().empty());
}

struct QueueRow {
    const char* name;
    model::Agent agent;
    std::string line;
    std::string typed;  // what the body was asked to deliver
    std::string want;   // the result event
};

TEST_F(DispatchFixture, CheckedRequestsAreTypedByTheRoutesWorker) {
    // The body logs what it typed: prompt-bound keys as keys:<sequence>@<prompt>, sends as
    // send:<text>#<key>, and focus as <focus>.
    model::Agent multi = asking("a", model::QuestionKind::Choice, "p1");
    multi.choices = choices({{3, true}});
    model::Agent pair = asking("a", model::QuestionKind::Choice, "p1");
    pair.choices = choices({{3, false}, {2, false}});
    model::Agent permission = asking("a", model::QuestionKind::Permission, "p1");
    permission.choices = choices({}, true);
    model::Agent other = asking("a", model::QuestionKind::Other, "p1");
    model::Agent far = reachable("a");  // known, but nothing can be typed into it
    far.can_reply = false;
    far.route = model::Route{};
    // A key this long, like the empty key in queue-9, is replaced in the send by the request id q,
    // while queue-7's short key k-1 is kept.
    const std::string key65(65, 'k');
    // In queue-2 the names Escape and tab and the character é, code point 233, are typed as <Esc>,
    // <Tab> and U+233. In queue-4 the picks 2, 0, 2 come out as 1,3: each index once, in rising
    // order, one above its value. queue-5 writes its answer as a two-element array rather than an
    // object and is typed the same way.
    const QueueRow rows[] = {
        {"queue-1 reply", reachable("a"),
         R"({"type":"reply","requestId":"q","agentId":"a","text":"hi there"})", "hi there",
         R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-2 keys without a prompt", reachable("a"),
         R"({"type":"keys","requestId":"q","agentId":"a","keys":["Escape","y","tab","é"]})",
         "keys:<Esc>,y,<Tab>,U+233", R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-3 keys for a question of kind other", other,
         R"({"type":"keys","requestId":"q","agentId":"a","keys":["esc"]})", "keys:<Esc>",
         R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-4 picks of a multi-select question", multi,
         R"({"type":"answer","requestId":"q","agentId":"a","promptId":"p1","answer":{"kind":"picks","picks":[[2,0,2]]}})",
         "keys:1,3,<Tab>,1@p1", R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-5 picks of two single-select questions", pair,
         R"({"type":"answer","requestId":"q","agentId":"a","promptId":"p1","answer":["picks",[[1],[0]]]})",
         "keys:2,1,1@p1", R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-6 always", permission,
         R"({"type":"answer","requestId":"q","agentId":"a","promptId":"p1","answer":{"kind":"always"}})",
         "keys:2@p1", R"({"ok":true,"requestId":"q","type":"replyResult"})"},
        {"queue-7 send with its key", reachable("a"),
         R"({"type":"send","requestId":"q","agentId":"a","text":"hello","key":"k-1"})", "send:hello#k-1",
         R"({"ok":true,"requestId":"q","type":"sendResult"})"},
        {"queue-8 send with a key of 65 bytes uses the request id", reachable("a"),
         R"({"type":"send","requestId":"q","agentId":"a","text":"hello","key":")" + key65 + R"("})",
         "send:hello#q", R"({"ok":true,"requestId":"q","type":"sendResult"})"},
        {"queue-9 send with an empty key", reachable("a"),
         R"({"type":"send","requestId":"q","agentId":"a","text":"hello","key":""})", "send:hello#q",
         R"({"ok":true,"requestId":"q","type":"sendResult"})"},
        {"queue-10 focus needs only the id", far, R"({"type":"focus","requestId":"q","agentId":"a"})",
         "<focus>", R"({"ok":true,"requestId":"q","type":"attachResult"})"},
    };
    // The fake body treats only p1 as open, so prompt-bound keys pass the worker's prompt check.
    body->open_prompts = {"p1"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        state().agents = {row.agent};
        // The count taken before each row shows exactly one delivery per row.
        const std::size_t typed_before = body->delivered.size();
        ASSERT_TRUE(line(row.line));
        ASSERT_TRUE(events.wait_count(1));
        EXPECT_EQ(events.lines(), std::vector<std::string>{row.want});
        // body->mu guards delivered, which the worker threads write through the fake body.
        std::lock_guard lock(body->mu);
        ASSERT_EQ(body->delivered.size(), typed_before + 1);
        EXPECT_EQ(body->delivered.back(), row.typed);
    }
}

TEST_F(DispatchFixture, NewAgentListsLetGoOfTheirGoneRoutes) {
    state().agents = {reachable("a"), reachable("b")};
    // The two agents sit on different sessions, s-a and s-b, so two workers start.
    ASSERT_TRUE(line(R"({"type":"reply","requestId":"1","agentId":"a","text":"x"})"));
    ASSERT_TRUE(line(R"({"type":"reply","requestId":"2","agentId":"b","text":"x"})"));
    ASSERT_TRUE(events.wait_count(2));
    EXPECT_EQ(state().deliveries.routes(), (std::vector<std::string>{"pty:s-a", "pty:s-b"}));
    // A Scanned message holding only b forgets a's gone route at once.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Scanned{{reachable("b")}}}));
    EXPECT_EQ(state().deliveries.routes(), std::vector<std::string>{"pty:s-b"});
}

TEST_F(DispatchFixture, PhoneRepliesTakeTheSameRoad) {
    // A phone delivery carries its own outcome channel, so its result comes on rx rather than as
    // an event.
    auto [tx, rx] = runtime::make_channel<DeliveryOutcome>();
    auto ticket = std::make_shared<serve::DeliveryTicket>(gate.access_epoch());
    state().agents = {reachable("a")};
    auto phone = [&](std::string id) {
        return ServeMessage{
            ServeMessage::PhoneDelivery{tx, std::move(id), "from the phone", clock.now() + 20s, ticket}};
    };
    // The unknown agent is answered on rx before handle() returns, as try_recv without a wait
    // shows, and the next scan still moves to now + 300 ms.
    ASSERT_TRUE(loop->handle(phone("nobody")));
    EXPECT_EQ(state().scan_deadline, clock.now() + 300ms);
    auto first = rx.try_recv();
    ASSERT_TRUE(first && first->failure());
    EXPECT_EQ(first->failure()->code, "unknown_agent");
    EXPECT_EQ(first->failure()->message, "no agent nobody");

    // A known agent's job goes to its route's worker, and the outcome is awaited on rx.
    ASSERT_TRUE(loop->handle(phone("a")));
    std::optional<DeliveryOutcome> second;
    ASSERT_EQ(rx.recv_until(std::chrono::steady_clock::now() + testing_support::kWaitLimit, second),
              runtime::RecvStatus::message);
    EXPECT_TRUE(std::holds_alternative<DeliveryOutcome::Done>(second->v));
    EXPECT_EQ(body->delivered, std::vector<std::string>{"from the phone"});
    EXPECT_FALSE(ticket->cancel());  // typing had started
}

TEST_F(DispatchFixture, PhoneRepliesThroughThePhoneHostsRoad) {
    state().agents = {reachable("a")};
    // The road posts through the loop sender kept in the state, so each job appears on the
    // fixture's posted receiver and must be handed to the loop by hand.
    serve::PhoneRoad road(state().loop);
    auto ticket = std::make_shared<serve::DeliveryTicket>(gate.access_epoch());
    // Posts a job, lets the loop take it and polls until its outcome came.
    auto through = [&](std::string id) -> std::optional<mobile::DeliveryOutcome> {
        auto channel = road.post({std::move(id), "from the phone", clock.now() + 20s, ticket});
        auto m = next_posted();
        EXPECT_TRUE(m && std::holds_alternative<ServeMessage::PhoneDelivery>(m->v));
        if (!m) return std::nullopt;
        EXPECT_TRUE(loop->handle(std::move(*m)));
        const auto until = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
        // The test calls road.poll() every 2 ms until the channel closes or kWaitLimit passes,
        // then reads the outcome with peek().
        while (!channel->closed() && std::chrono::steady_clock::now() < until) {
            road.poll();
            std::this_thread::sleep_for(2ms);
        }
        return channel->peek();
    };
    // An unknown agent comes back as Refused, carrying the engine's code.
    auto refused = through("nobody");
    ASSERT_TRUE(refused);
    const auto* why = std::get_if<mobile::outcome::Refused>(&*refused);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->code, "unknown_agent");
    auto typed = through("a");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(std::holds_alternative<mobile::outcome::Delivered>(*typed));
    EXPECT_EQ(body->delivered, std::vector<std::string>{"from the phone"});

    // A road whose loop is gone closes the channel at once: the worker is gone.
    serve::PhoneRoad orphan{serve::LoopSender{}};
    auto channel = orphan.post({"a", "x", clock.now() + 20s, ticket});
    EXPECT_TRUE(channel->closed());
    EXPECT_FALSE(channel->peek());
}

// phone_outcome maps each DeliveryOutcome to one phone form: Done to Delivered, Queued to Queued,
// Bus to SentViaBus, a failure to Refused with its message as reason, and Uncertain to
// NotConfirmed with its detail.
TEST(PhoneOutcomes, EachDeliveryOutcomeHasItsPhoneForm) {
    using serve::DeliveryOutcome;
    EXPECT_TRUE(
        std::holds_alternative<mobile::outcome::Delivered>(serve::phone_outcome({DeliveryOutcome::Done{}})));
    EXPECT_TRUE(
        std::holds_alternative<mobile::outcome::Queued>(serve::phone_outcome({DeliveryOutcome::Queued{}})));
    EXPECT_TRUE(
        std::holds_alternative<mobile::outcome::SentViaBus>(serve::phone_outcome({DeliveryOutcome::Bus{}})));
    auto failed = serve::phone_outcome(DeliveryOutcome::failed("paused", "App access is paused."));
    ASSERT_TRUE(std::holds_alternative<mobile::outcome::Refused>(failed));
    EXPECT_EQ(std::get<mobile::outcome::Refused>(failed).code, "paused");
    EXPECT_EQ(std::get<mobile::outcome::Refused>(failed).reason, "App access is paused.");
    auto unsure = serve::phone_outcome({DeliveryOutcome::Uncertain{"half typed"}});
    ASSERT_TRUE(std::holds_alternative<mobile::outcome::NotConfirmed>(unsure));
    EXPECT_EQ(std::get<mobile::outcome::NotConfirmed>(unsure).detail, "half typed");
}

// What the phone host was sent, as text.
std::string command_text(const mobile::host::PhoneCommand& c) {
    using C = mobile::host::PhoneCommand;
    // std::visit needs an overload for every PhoneCommand alternative, so a new command kind stops
    // this from building until it is named here.
    struct V {
        std::string operator()(const C::Token& t) const { return "token " + t.access_token; }
        std::string operator()(const C::Pair&) const { return "pair"; }
        std::string operator()(const C::CancelPair&) const { return "cancel"; }
        std::string operator()(const C::Decide& d) const { return d.allow ? "allow" : "deny"; }
        std::string operator()(const C::Revoke& r) const { return "revoke " + r.bind; }
        std::string operator()(const C::Stop&) const { return "stop"; }
    };
    return std::visit(V{}, c.v);
}

// start_phone runs for a token only while no host runs; later tokens and every other phone request
// go to that host as commands, and stop ends the loop's side of the host channel.
TEST_F(DispatchFixture, PhoneRequestsReachTheHostTheTokenStarted) {
    std::vector<std::string> tokens;
    std::vector<mobile::host::CommandReceiver> hosts;
    state().start_phone = [&](std::string token, mobile::host::CommandReceiver rx) {
        tokens.push_back(std::move(token));
        hosts.push_back(std::move(rx));
    };
    model::Agent gone = reachable("b");
    gone.can_reply = false;
    state().agents = {reachable("a"), gone};
    auto drained = [](mobile::host::CommandReceiver& rx) {
        std::vector<std::string> out;
        while (auto c = rx.try_recv()) out.push_back(command_text(*c));
        return out;
    };

    // Before any token every phone request is dropped.
    for (const char* r :
         {R"({"type":"phone.pair","requestId":"1"})", R"({"type":"phone.cancelPair","requestId":"2"})",
          R"({"type":"phone.decide","requestId":"3","allow":true})",
          R"({"type":"phone.revoke","requestId":"4","bind":"x"})",
          R"({"type":"phone.stop","requestId":"5"})"})
        ASSERT_TRUE(line(r));
    // None of the five requests started a host or reached start_phone.
    EXPECT_TRUE(hosts.empty());
    EXPECT_FALSE(state().phone);

    ASSERT_TRUE(line(R"({"type":"phone.token","requestId":"6","accessToken":"t1"})"));
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(tokens, std::vector<std::string>{"t1"});
    // The host starts with the whole list of the last snapshot.
    EXPECT_EQ(state().phone_agents->copy().size(), 2u);
    ASSERT_TRUE(line(R"({"type":"phone.token","requestId":"7","accessToken":"t2"})"));
    ASSERT_TRUE(line(R"({"type":"phone.pair","requestId":"8"})"));
    ASSERT_TRUE(line(R"({"type":"phone.cancelPair","requestId":"9"})"));
    ASSERT_TRUE(line(R"({"type":"phone.decide","requestId":"10","allow":false})"));
    ASSERT_TRUE(line(R"({"type":"phone.revoke","requestId":"11","bind":"b-1"})"));
    ASSERT_TRUE(line(R"({"type":"phone.stop","requestId":"12"})"));
    // t2 started no second host; it reached the first one as a Token command.
    EXPECT_EQ(hosts.size(), 1u);
    EXPECT_EQ(drained(hosts[0]),
              (std::vector<std::string>{"token t2", "pair", "cancel", "deny", "revoke b-1", "stop"}));
    EXPECT_FALSE(state().phone);
    std::optional<mobile::host::PhoneCommand> none;
    // A deadline of now makes recv_until return at once; disconnected shows that no sender to this
    // host is left after stop.
    EXPECT_EQ(hosts[0].recv_until(std::chrono::steady_clock::now(), none), runtime::RecvStatus::disconnected);

    // After stop a token starts a new host; every scan hands it the live
    // agents only, in list order.
    ASSERT_TRUE(line(R"({"type":"phone.token","requestId":"13","accessToken":"t3"})"));
    EXPECT_EQ(tokens, (std::vector<std::string>{"t1", "t3"}));
    auto ids = [&] {
        std::vector<std::string> out;
        for (const model::Agent& a : state().phone_agents->copy()) out.push_back(a.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    model::Agent c = reachable("c"), d = reachable("d");
    // reachable leaves live unset, and gone is left out of the list below, so only c and d count
    // as live.
    c.live = d.live = true;
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Scanned{{d, gone, c}}}));
    // Only live agents, in the order the scan listed them: d before c.
    EXPECT_EQ(ids(), (std::vector<std::string>{"d", "c"}));
    // A scan that finds the snapshot's list again writes no snapshot; the
    // host still gets its live agents.
    events.clear();
    state().agents = {reachable("a"), gone};
    // This list equals state().agents set just above, so no snapshot event is written; neither
    // agent is live, so the host's list empties.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Scanned{{reachable("a"), gone}}}));
    EXPECT_TRUE(events.lines().empty());
    EXPECT_TRUE(ids().empty());
    // Once the host is stopped the scans leave its list alone.
    ASSERT_TRUE(line(R"({"type":"phone.stop","requestId":"14"})"));
    // With the host stopped, a scan of two live agents leaves its list empty.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::Scanned{{d, c}}}));
    EXPECT_TRUE(ids().empty());
}

// [SECTION] attach

struct AttachRow {
    const char* name;
    model::Agent agent;
    std::string want_message;  // empty: ok
    std::string asked = "";    // the agent id asked for; empty: the agent's
};

// tmux_attach runs for any agent with a tmux pane, whatever its route, and focus_agent for a
// routed agent without one; an error becomes the attachResult message, with its context joined to
// the cause by a colon. Agents with neither, and unknown ids, get the not-in-a-tmux-session
// message with no call, so the seven rows give five calls.
TEST_F(DispatchFixture, AttachOpensTmuxPanesAndHostedSessions) {
    serve::EngineServices s = testing_support::idle_services();
    std::vector<std::string> called;
    s.tmux_attach = [&](const model::Agent& a) -> pv::Status {
        called.push_back("tmux " + a.tmux->pane_id);
        if (a.tmux->pane_id == "%9")
            return pv::Error("no terminal program").context("couldn't open the pane");
        return pv::ok();
    };
    s.focus_agent = [&](const model::Agent& a) -> pv::Status {
        called.push_back("focus " + a.id);
        if (a.id == "bad") return pv::Error("session gone");
        return pv::ok();
    };
    use(s);
    auto with_pane = [](std::string id, std::string pane) {
        model::Agent a = reachable(std::move(id));
        a.route.via = model::Route::Tmux{};
        a.tmux = model::TmuxPane{std::nullopt, "main:0.0", std::move(pane)};
        return a;
    };
    model::Agent plain = reachable("a");
    plain.route = model::Route{};
    model::Agent bad = reachable("bad");
    // A pane is opened whatever the route says.
    model::Agent pane_only = with_pane("a", "%2");
    pane_only.route = model::Route{};
    const AttachRow rows[] = {
        {"attach-1 tmux pane", with_pane("a", "%1"), ""},
        {"attach-2 tmux pane that fails", with_pane("a", "%9"),
         "couldn't open the pane: no terminal program"},
        {"attach-3 hosted session", reachable("a"), ""},
        {"attach-4 hosted session that fails", bad, "session gone"},
        {"attach-5 neither", plain, "agent is not in a tmux session"},
        {"attach-6 unknown id", with_pane("a", "%1"), "agent is not in a tmux session", "zz"},
        {"attach-7 pane without the tmux route", pane_only, ""},
    };
    const std::vector<std::string> want_called = {"tmux %1", "tmux %9", "focus a", "focus bad", "tmux %2"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        state().agents = {row.agent};
        // An empty asked means the row's own agent id; attach-6 asks for zz, which is not in the
        // list.
        const std::string asked = row.asked.empty() ? row.agent.id : row.asked;
        ASSERT_TRUE(line(R"({"type":"attach","requestId":"t","agentId":")" + asked + R"("})"));
        // message is JSON null on success, and dump() sorts the keys, matching the line the loop
        // writes.
        nlohmann::json want = {
            {"ok", row.want_message.empty()},
            {"message", row.want_message.empty() ? nlohmann::json() : nlohmann::json(row.want_message)},
            {"requestId", "t"},
            {"type", "attachResult"}};
        EXPECT_EQ(events.lines(), std::vector<std::string>{want.dump()});
    }
    EXPECT_EQ(called, want_called);
}

// The service table leaves nothing out: a table without one of its services
// does not build, so no request can find one missing.
static_assert(!std::is_default_constructible_v<serve::EngineServices>);
// A Service can't be built by default, from nullptr, from a std::function or from a plain function
// pointer, so none of those paths can fill a table entry.
static_assert(!std::is_default_constructible_v<serve::Service<pv::Status()>>);
static_assert(!std::is_constructible_v<serve::Service<pv::Status()>, std::nullptr_t>);
static_assert(!std::is_constructible_v<serve::Service<pv::Status()>, std::function<pv::Status()>>);
static_assert(!std::is_constructible_v<serve::Service<pv::Status()>, pv::Status (*)()>);

// [SECTION] history and launch

TEST_F(DispatchFixture, HistoryOneAtATime) {
    // h0 names an unknown agent and is answered supported false at once; h1 goes to the scanner
    // with no event yet and sets history_in_flight; h2, sent while h1 is out, is answered busy and
    // sends no scanner request.
    state().agents = {reachable("a")};
    ASSERT_TRUE(line(R"({"type":"history","requestId":"h0","agentId":"zz"})"));
    ASSERT_TRUE(line(R"({"type":"history","requestId":"h1","agentId":"a"})"));
    ASSERT_TRUE(line(R"({"type":"history","requestId":"h2","agentId":"a"})"));
    EXPECT_EQ(
        events.lines(),
        (std::vector<std::string>{
            R"({"agentId":"zz","messages":[],"requestId":"h0","supported":false,"type":"historyResult"})",
            R"({"agentId":"a","busy":true,"messages":[],"requestId":"h2","supported":true,"type":"historyResult"})"}));
    // Only h1 reached the scanner channel, carrying the full agent record.
    auto asked = scans.try_recv();
    ASSERT_TRUE(asked && std::holds_alternative<ScanRequest::History>(asked->v));
    EXPECT_EQ(std::get<ScanRequest::History>(asked->v).request_id, "h1");
    EXPECT_EQ(std::get<ScanRequest::History>(asked->v).agent, reachable("a"));
    EXPECT_TRUE(state().history_in_flight);

    // The answer frees the way for the next one.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::HistoryDone{"h1", "a", std::nullopt}}));
    ASSERT_TRUE(line(R"({"type":"history","requestId":"h3","agentId":"a"})"));
    EXPECT_TRUE(state().history_in_flight);
    // h3 went to the scanner without an event, so the line count stays at three.
    EXPECT_EQ(events.lines().size(), 3u);

    // A scanner channel that is full answers busy as well.
    ASSERT_TRUE(loop->handle(ServeMessage{ServeMessage::HistoryDone{"h3", "a", std::nullopt}}));
    // h3's request is never taken off the channel, and these two scans fill it, so h4 can't be
    // sent and is answered busy.
    state().scanner.send(ScanRequest{ScanRequest::Scan{}});
    state().scanner.send(ScanRequest{ScanRequest::Scan{}});
    ASSERT_TRUE(line(R"({"type":"history","requestId":"h4","agentId":"a"})"));
    EXPECT_EQ(
        events.lines().back(),
        R"({"agentId":"a","busy":true,"messages":[],"requestId":"h4","supported":true,"type":"historyResult"})");
    // A busy answer doesn't mark history as in flight.
    EXPECT_FALSE(state().history_in_flight);
}

// launch_task records every deadline under mu, since it is read here while launches run on their
// own threads, and throws for L3.
TEST_F(DispatchFixture, OneLaunchAtATime) {
    std::vector<runtime::Clock::time_point> deadlines;
    std::mutex mu;
    serve::EngineServices s = testing_support::idle_services();
    s.launch_task = [&](const model::requests::Launch& l, const std::optional<std::string>& toolkit,
                        runtime::Clock::time_point deadline) -> pv::Result<serve::LaunchStarted> {
        std::lock_guard lock(mu);
        deadlines.push_back(deadline);
        if (l.request_id == "L3") throw std::runtime_error("broken launcher");
        return serve::LaunchStarted{"pty-1", "launch-1", toolkit};
    };
    s.read_toolkit = [] { return std::optional<std::string>("toolkit text"); };
    use(s);
    const std::string home = platform::home_dir().string();
    ASSERT_TRUE(
        line(R"({"type":"launch","requestId":"L1","kind":"codex","cwd":")" + home +
             R"(","background":true,"prompt":"go","images":["a.png"],"screenshot":"s.png","bus":true,)"
             R"("computer":false,"toolkit":true,"timeoutMs":600000})"));
    EXPECT_TRUE(state().launch_in_flight);
    // A launch moves the next scan to 1500 ms from now, not the 300 ms of the typing requests.
    EXPECT_EQ(state().scan_deadline, clock.now() + 1500ms);
    // Refused while the first has not reported, however quick its thread was.
    ASSERT_TRUE(line(R"({"type":"launch","requestId":"L2","kind":"claude","cwd":"/","background":false})"));
    EXPECT_EQ(
        events.lines(),
        std::vector<std::string>{
            R"({"message":"Another session is still starting. Wait for its outcome before starting another.","ok":false,"requestId":"L2","type":"launchResult"})"});
    // L1 sets every field; its log line counts the 2 entries of images and shows bus true and
    // computer false.
    EXPECT_EQ(logs.lines(),
              (std::vector<std::string>{"launch L1: codex in the home folder, in the background, message "
                                        "given, 2 images, bus true, computer false",
                                        "launch L2: refused, another is still starting"}));

    clock.advance(250ms);
    finish_launch();
    EXPECT_FALSE(state().launch_in_flight);
    // The warning ends with the text read_toolkit returned, which launch_task passed back in
    // LaunchStarted.
    EXPECT_EQ(events.lines().back(),
              R"({"launch":"launch-1","ok":true,"requestId":"L1","session":"pty-1","type":"launchResult",)"
              R"("warning":"Started without Vesmark Bus: toolkit text"})");
    {
        std::lock_guard lock(mu);
        // The deadline was fixed when L1 was handled, 250 ms before now, so the 45000 ms cap gives
        // now - 250 ms + 45000 ms.
        ASSERT_EQ(deadlines.size(), 1u);
        EXPECT_EQ(deadlines[0], clock.now() - 250ms + 45000ms);  // 600000 ms is cut to 45 s
    }

    // A launch whose thread breaks still reports, so the next one is taken.
    ASSERT_TRUE(line(
        R"({"type":"launch","requestId":"L3","kind":"pi","cwd":"/no/such/folder","background":false,"timeoutMs":2000})"));
    // L3's launcher throws, yet finish_launch still finds a LaunchDone, which is answered as a
    // stopped launch thread.
    finish_launch();
    EXPECT_EQ(
        events.lines().back(),
        R"({"message":"Pyrvane's launch thread stopped","ok":false,"requestId":"L3","type":"launchResult"})");
    EXPECT_FALSE(state().launch_in_flight);
    // L4 is taken because L3's report cleared launch_in_flight.
    ASSERT_TRUE(line(R"({"type":"launch","requestId":"L4","kind":"pi","cwd":"/","background":false})"));
    finish_launch();
    EXPECT_EQ(
        events.lines().back(),
        R"({"launch":"launch-1","ok":true,"requestId":"L4","session":"pty-1","type":"launchResult","warning":null})");
    std::lock_guard lock(mu);
    ASSERT_EQ(deadlines.size(), 3u);
    // deadlines[1] is L3's: 2000 ms is under the cap and kept, and the clock has not moved since.
    EXPECT_EQ(deadlines[1], clock.now() + 2000ms);
    auto lines = logs.lines();
    // L3 sets no bus or computer field, and its log reads bus false and computer true; background
    // false reads as a terminal window.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "launch L3: pi in a folder that isn't there, in a terminal window, message none, 0 images, "
                  "bus false, computer true"),
        lines.end());
}

// [SECTION] workers and at-once answers

TEST_F(DispatchFixture, ControlAndRoutinesWithoutTheirWorkers) {
    // No control or routine channel is set, so each request is answered busy at once; the routine
    // list, which has no requestId, gets a routines event with empty items.
    ASSERT_TRUE(line(R"({"type":"task.control","requestId":"c1","action":"pause"})"));
    ASSERT_TRUE(line(R"({"type":"routine","action":"list"})"));
    ASSERT_TRUE(line(R"({"type":"routine","action":"run","requestId":"r1","id":"x","revision":2})"));
    ASSERT_TRUE(line(
        R"({"type":"routine","action":"change","requestId":"r2","id":"x","revision":2,"change":"pause"})"));
    EXPECT_EQ(
        events.lines(),
        (std::vector<std::string>{
            R"({"message":"Control is busy or unavailable.","ok":false,"requestId":"c1","type":"controlResult"})",
            R"({"error":"Routines are busy or unavailable; try again.","items":[],"type":"routines"})",
            R"({"message":"Routines are busy or unavailable; try again.","ok":false,"requestId":"r1","type":"routineResult"})",
            R"({"message":"Routines are busy or unavailable; try again.","ok":false,"requestId":"r2","type":"routineResult"})"}));
}

TEST_F(DispatchFixture, FullWorkerChannelsAnswerBusy) {
    auto [control_tx, control_rx] =
        runtime::make_channel<model::ControlCommand>(serve::kControlChannelCapacity);
    auto [routine_tx, routine_rx] =
        runtime::make_channel<model::RoutineCommand>(serve::kRoutineChannelCapacity);
    state().control = control_tx;
    state().routines = routine_tx;
    // 16 control and 32 routine commands are taken with no answer, so those are the channel
    // capacities this test expects.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(
            line(R"({"type":"task.control","requestId":"c)" + std::to_string(i) + R"(","action":"stop"})"));
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(line(R"({"type":"routine","action":"list"})"));
    EXPECT_TRUE(events.lines().empty());
    // The 17th control command and the 33rd routine command are each answered busy.
    ASSERT_TRUE(line(R"({"type":"task.control","requestId":"c16","action":"stop","launchId":"l"})"));
    ASSERT_TRUE(line(R"({"type":"routine","action":"list"})"));
    EXPECT_EQ(events.lines().size(), 2u);
    auto taken = control_rx.try_recv();
    ASSERT_TRUE(taken);
    // The first command out is c0, the first one sent.
    EXPECT_EQ(taken->request_id, "c0");
    EXPECT_EQ(taken->action, "stop");
}

TEST_F(DispatchFixture, AnswersGivenAtOnce) {
    std::vector<std::string> saved;
    serve::EngineServices s = testing_support::idle_services();
    s.write_token_file = [&](std::optional<std::pair<std::string, std::uint64_t>> t) {
        saved.push_back(t ? t->first + "@" + std::to_string(t->second) : "removed");
    };
    // Before use(s), the idle services answer the card as unavailable.
    ASSERT_TRUE(
        line(R"({"type":"card.answer","requestId":"c","cardId":"k","revision":3,"answer":{"text":"hi"}})"));
    use(s);
    // A session with a token and expiresAt passes the pair to write_token_file; a token without
    // expiresAt, or no token, passes nothing.
    ASSERT_TRUE(line(R"({"type":"vesmark.session","accessToken":"tok","expiresAt":1767323045})"));
    ASSERT_TRUE(line(R"({"type":"vesmark.session","accessToken":"tok"})"));
    ASSERT_TRUE(line(R"({"type":"vesmark.session"})"));
    EXPECT_EQ(saved, (std::vector<std::string>{"tok@1767323045", "removed", "removed"}));

    // answer_card accepts revision 3 only, and its error text becomes the cardResult message.
    s.answer_card = [](const std::string& card, std::int64_t revision,
                       const model::CardAnswer& a) -> pv::Status {
        if (revision != 3) return pv::Error("The card changed. Look again.");
        EXPECT_EQ(card, "k");
        EXPECT_EQ(a.text, "hi");
        return pv::ok();
    };
    // use() takes s by value, so the changed table must be installed again.
    use(s);
    ASSERT_TRUE(
        line(R"({"type":"card.answer","requestId":"c2","cardId":"k","revision":3,"answer":{"text":"hi"}})"));
    ASSERT_TRUE(
        line(R"({"type":"card.answer","requestId":"c3","cardId":"k","revision":4,"answer":{"text":"hi"}})"));
    EXPECT_EQ(
        events.lines(),
        (std::vector<std::string>{
            R"({"cardId":"k","message":"Cards aren't available.","ok":false,"requestId":"c","type":"cardResult"})",
            R"({"cardId":"k","message":null,"ok":true,"requestId":"c2","type":"cardResult"})",
            R"({"cardId":"k","message":"The card changed. Look again.","ok":false,"requestId":"c3","type":"cardResult"})"}));
}

// No worker channel is set, so pairing, phone and show commands are dropped with no event and no
// log line.
TEST_F(DispatchFixture, WorkerCommandsWithoutWorkersAreDroppedQuietly) {
    for (const char* l :
         {R"({"type":"vesmark.pair"})", R"({"type":"vesmark.cancelPair"})", R"({"type":"vesmark.forget"})",
          R"({"type":"phone.token","accessToken":"t"})", R"({"type":"phone.pair"})",
          R"({"type":"phone.cancelPair"})", R"({"type":"phone.decide","allow":true})",
          R"({"type":"phone.revoke","bind":"b"})", R"({"type":"phone.stop"})",
          R"({"type":"show.start","runId":"r"})", R"({"type":"show.again","runId":"r"})",
          R"({"type":"show.next","runId":"r","step":1})", R"({"type":"show.stop","runId":"r"})"}) {
        SCOPED_TRACE(l);
        ASSERT_TRUE(line(l));
    }
    EXPECT_TRUE(events.lines().empty());
    EXPECT_TRUE(logs.lines().empty());
    // shutdown is the one request for which handle() returns false.
    EXPECT_FALSE(line(R"({"type":"shutdown"})"));
}

// Each computer.prepare that reaches the gate starts a new generation: the first, enabled, gives 1
// and allows it, and the second, disabled, gives 2 and doesn't. After pause_and_drain takes
// generation 3, a prepare leaves the gate alone and only writes the off event built by
// computer_status_event, so prepare_computer is called twice.
TEST_F(DispatchFixture, ComputerPrepareMovesTheGate) {
    std::vector<std::string> prepared;
    std::mutex mu;
    serve::EngineServices s = testing_support::idle_services();
    s.computer_status_event = [](std::string_view status, const std::optional<std::string>& message) {
        runtime::EngineEvent e = runtime::EngineEvent::object();
        e["type"] = "computer";
        e["status"] = std::string(status);
        e["message"] = message ? runtime::EngineEvent(*message) : runtime::EngineEvent();
        return e;
    };
    s.prepare_computer = [&](std::uint64_t generation, bool enabled, bool restart) {
        std::lock_guard lock(mu);
        prepared.push_back(fmt::format("{} {} {}", generation, enabled, restart));
    };
    use(s);
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":true,"restart":true})"));
    EXPECT_TRUE(gate.gate_allows(1, false));
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":false})"));
    EXPECT_FALSE(gate.gate_allows(2, false));
    gate.pause_and_drain();  // generation 3
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":true})"));
    EXPECT_TRUE(gate.generation_is_current(3));  // the gate is not touched
    EXPECT_EQ(
        events.lines(),
        std::vector<std::string>{
            R"({"message":"App access is paused; choose Continue app access.","status":"off","type":"computer"})"});
    // prepare_computer runs off the test's thread, so the test polls under mu for up to 1000 × 5
    // ms and sorts the two calls, whose order is not fixed.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(mu);
            if (prepared.size() == 2) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::lock_guard lock(mu);
    std::sort(prepared.begin(), prepared.end());
    EXPECT_EQ(prepared, (std::vector<std::string>{"1 true true", "2 false false"}));
}

// The show requests go to the Show me worker as they came; computer use
// turned off or restarted stops its guide (a stop of the engine's own), and a
// switch-on that changes nothing else does not.
TEST_F(DispatchFixture, ShowRequestsAndTheStopOfComputerPrepare) {
    // The show channel's inbox is read directly; each item prints as its paired number, then the
    // request's wire name or stop all.
    show::ShowChannel show = show::make_show_channel();
    state().show = show.handle;
    auto taken = [&] {
        std::vector<std::string> out;
        while (std::optional<show::ShowItem> item = show.inbox.try_recv()) {
            out.push_back(std::to_string(item->first) + " " +
                          std::visit(
                              [](const auto& m) -> std::string {
                                  using M = std::decay_t<decltype(m)>;
                                  // StopAll is named by hand; every other message is wrapped in
                                  // model::Request to get its wire name.
                                  if constexpr (std::is_same_v<M, show::ShowMsg::StopAll>)
                                      return "stop all";
                                  else
                                      return std::string(model::Request{m}.wire_name());
                              },
                              item->second.v));
        }
        return out;
    };
    ASSERT_TRUE(line(R"({"type":"show.start","runId":"r"})"));
    ASSERT_TRUE(line(R"({"type":"show.again","runId":"r"})"));
    ASSERT_TRUE(line(R"({"type":"show.stop","runId":"other"})"));
    // A prepare that only turns computer use on sends no stop; the restart and the switch-off each
    // send one, numbered 2 and 3.
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":true,"restart":false})"));
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":true,"restart":true})"));
    ASSERT_TRUE(line(R"({"type":"computer.prepare","enabled":false})"));
    EXPECT_EQ(taken(), (std::vector<std::string>{"1 show.start", "1 show.again", "1 show.stop", "2 stop all",
                                                 "3 stop all"}));
    // None of these requests writes an event.
    EXPECT_TRUE(events.lines().empty());
}

// [SECTION] request threads

// The request threads write what their services give; a failure carries
// the service's own text.
TEST_F(DispatchFixture, ThreadsAnswerWithTheirServicesOutcomes) {
    // Each request is answered from its own thread, so each result is awaited before the next line
    // is sent.
    serve::EngineServices s = testing_support::idle_services();
    s.fetch_models = [](model::AgentKind) -> pv::Result<std::vector<runtime::EngineEvent>> {
        // The models event carries only the outermost context, while the toolkit message keeps its
        // cause after a colon.
        return pv::Error("exit 1").context("codex didn't list its models");
    };
    s.refresh_toolkit = []() -> pv::Result<std::string> {
        return pv::Error("disk full").context("couldn't write toolkit.md");
    };
    s.prepare_bus = []() -> pv::Status { return pv::ok(); };
    use(s);
    ASSERT_TRUE(line(R"({"type":"models","requestId":"m1","kind":"goose"})"));
    ASSERT_TRUE(events.wait_count(1));
    ASSERT_TRUE(line(R"({"type":"toolkit.refresh"})"));
    ASSERT_TRUE(events.wait_count(2));
    ASSERT_TRUE(line(R"({"type":"bus.prepare"})"));
    ASSERT_TRUE(events.wait_count(3));
    EXPECT_EQ(
        events.lines(),
        (std::vector<std::string>{
            R"({"choosable":false,"error":"codex didn't list its models","kind":"goose","models":[],"requestId":"m1","type":"models"})",
            R"({"message":"couldn't write toolkit.md: disk full","ok":false,"type":"toolkit"})",
            R"({"ready":true,"type":"bus"})"}));
    // Failures show only in the events; nothing is logged.
    EXPECT_TRUE(logs.lines().empty());
}

// harness_status reads installed, so it reports missing until ensure_harness sets it.
TEST_F(DispatchFixture, HarnessPreparationReportsInstallingThenTheOutcome) {
    std::atomic<bool> installed = false;
    serve::EngineServices s = testing_support::idle_services();
    s.harness_status = [&] {
        runtime::EngineEvent st = runtime::EngineEvent::object();
        st["status"] = installed ? "ready" : "missing";
        st["message"] = installed ? runtime::EngineEvent() : runtime::EngineEvent("not found");
        st["version"] = nullptr;
        return st;
    };
    s.ensure_harness = [&]() -> pv::Status {
        installed = true;
        return pv::ok();
    };
    s.installed_report = [] {
        return runtime::EngineEvent::object({{"kinds", runtime::EngineEvent::array()}});
    };
    use(s);
    ASSERT_TRUE(line(R"({"type":"harness.prepare","requestId":"h1"})"));
    // A missing harness gives three events: installing with the requestId, ready once
    // ensure_harness is done, and an installed event that nests the status without a requestId.
    ASSERT_TRUE(events.wait_count(3));
    EXPECT_EQ(
        events.lines(),
        (std::vector<std::string>{
            R"({"requestId":"h1","status":"installing","type":"harness","version":null})",
            R"({"message":null,"requestId":"h1","status":"ready","type":"harness","version":null})",
            R"({"harness":{"message":null,"status":"ready","version":null},"installed":{"kinds":[]},"type":"installed"})"}));

    // Ready at once: one event, without requestId when none was given.
    events.clear();
    ASSERT_TRUE(line(R"({"type":"harness.prepare"})"));
    ASSERT_TRUE(events.wait_count(1));
    // The sleep leaves time for any further event, and the check below shows none arrives.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.lines(), std::vector<std::string>{
                                  R"({"message":null,"status":"ready","type":"harness","version":null})"});
}

}  // namespace
