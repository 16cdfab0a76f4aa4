// The delivery queue and its workers, with a fake body and a set clock: the
// order on one route, routes side by side, the deadline, cancellation,
// app-access pauses, the prompt check, dead workers and forgotten routes.
#include "serve/delivery_workers.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/serve_fakes.h"

namespace {

using namespace std::chrono_literals;
using serve::Delivery;
using serve::DeliveryOutcome;
using testing_support::BodyLog;
using testing_support::Catcher;
using testing_support::FakeBody;
using testing_support::FakeClock;

// Runs the delivery workers against fake bodies and a fake clock. The fixture's setup() gives the
// workers the clock, the app-access gate and a factory of FakeBody objects that all record into
// one shared BodyLog. Each test turns a request into a job with queue_delivery and passes it to
// send_to_delivery_worker; the route's worker checks the terminal, types through its body and
// answers through the callback, which the Catcher keeps as result lines. A text put in log->hold
// stalls the body inside that delivery, so later jobs queue behind it while the test moves the
// clock, cancels tickets or pauses the gate.
model::Agent agent_on(std::string id, std::string pty_session) {
    model::Agent a;
    a.id = std::move(id);
    a.can_reply = true;
    a.route.via = model::Route::Pty{std::move(pty_session)};
    return a;
}

// The success line for request id, with its keys in the alphabetical order every expected result
// line here uses, so it compares as a whole string.
std::string done(const std::string& id) {
    return R"({"ok":true,"requestId":")" + id + R"(","type":"replyResult"})";
}
// The failure line; code and message are pasted in raw with no JSON escaping, so neither may hold
// a quote or a backslash.
std::string failed(const std::string& id, std::string_view code, std::string_view message) {
    return R"({"error":")" + std::string(code) + R"(","message":")" + std::string(message) +
           R"(","ok":false,"requestId":")" + id + R"(","type":"replyResult"})";
}

struct Workers : ::testing::Test {
    // workers is the last member, so clock, gate and log are already built when setup() takes
    // their addresses here.
    Workers() : workers(setup()) {}
    // Every worker lets go of the fixture before it goes.
    ~Workers() override {
        // An empty list of kept agents forgets every route, so each worker ends once its queue is
        // done; the wait then keeps clock, gate and log alive until no FakeBody is left.
        serve::forget_gone_routes(workers, {});
        EXPECT_TRUE(log->wait([&] { return log->bodies_alive == 0; }));
    }

    serve::DeliverySetup setup() {
        serve::DeliverySetup s;
        s.clock = &clock;
        s.gate = &gate;
        // The lambda holds its own copy of the shared log, so every FakeBody it makes keeps the
        // log alive; the tests read log->bodies_alive as the number of workers still running.
        s.make_body = [log = log] { return std::make_unique<FakeBody>(log); };
        return s;
    }

    // Queues a reply of `text` to the agent, answered as request `id`.
    void reply(const model::Agent& agent, const std::string& text, const std::string& id) {
        send(agent, Delivery{Delivery::Text{text}}, id);
    }
    void send(const model::Agent& agent, Delivery d, const std::string& id) {
        // Every job sent here is answered as a reply result under request id, whatever the
        // Delivery holds, and the callback hands each result event to the Catcher.
        serve::send_to_delivery_worker(
            workers, serve::queue_delivery(agent, std::move(d), serve::kReplyResult, id, workers.setup(),
                                           [this](const runtime::EngineEvent& e) { events.event(e); }));
    }
    // A job with its own ticket, as the phone link queues them.
    std::shared_ptr<serve::DeliveryTicket> reply_with_ticket(const model::Agent& agent,
                                                             const std::string& text, const std::string& id) {
        auto job = serve::queue_delivery(agent, Delivery{Delivery::Text{text}}, serve::kReplyResult, id,
                                         workers.setup(),
                                         [this](const runtime::EngineEvent& e) { events.event(e); });
        // The ticket is copied out before job is moved into the worker on the next line, so the
        // test can still cancel or inspect it.
        auto ticket = job.ticket;
        serve::send_to_delivery_worker(workers, std::move(job));
        return ticket;
    }
    bool delivering(const std::string& text) {
        // True once the body is inside the delivery of text, false if the log's wait gives up
        // first.
        return log->wait([&] { return log->in_delivery.contains(text); });
    }

    FakeClock clock;
    computer::AppAccessGate gate;
    std::shared_ptr<BodyLog> log = std::make_shared<BodyLog>();
    Catcher events;
    serve::DeliveryWorkers workers;
};

TEST_F(Workers, JobsOfOneRouteAreTypedOneAtATimeInQueueOrder) {
    const model::Agent a = agent_on("a", "s1");
    // Routes are keyed by terminal, not by agent: a and a_again share pty session s1, so one
    // worker and one route, pty:s1, serve both.
    const model::Agent a_again = agent_on("a-2", "s1");  // another agent on the same terminal
    log->hold.insert("first");
    reply(a, "first", "r1");
    // With first held mid-delivery, every job below waits in the one queue.
    ASSERT_TRUE(delivering("first"));
    for (int i = 2; i <= 6; ++i)
        reply(i % 2 ? a : a_again, "text " + std::to_string(i), "r" + std::to_string(i));
    log->release("first");
    ASSERT_TRUE(events.wait_count(6));

    EXPECT_EQ(log->delivered,
              (std::vector<std::string>{"first", "text 2", "text 3", "text 4", "text 5", "text 6"}));
    EXPECT_EQ(events.lines(), (std::vector<std::string>{done("r1"), done("r2"), done("r3"), done("r4"),
                                                        done("r5"), done("r6")}));
    // A most_on_one_route of 1 shows that no two deliveries on s1 ever overlapped.
    EXPECT_EQ(log->most_on_one_route, 1);
    EXPECT_EQ(workers.routes(), std::vector<std::string>{"pty:s1"});
}

TEST_F(Workers, RoutesAreTypedSideBySide) {
    log->hold.insert("slow");
    reply(agent_on("a", "s1"), "slow", "r1");
    ASSERT_TRUE(delivering("slow"));
    // The other route's job is settled while the first is still typing.
    reply(agent_on("b", "s2"), "quick", "r2");
    // One event arriving while slow is still held shows that s2 has a worker of its own.
    ASSERT_TRUE(events.wait_count(1));
    EXPECT_EQ(events.lines(), std::vector<std::string>{done("r2")});
    log->release("slow");
    ASSERT_TRUE(events.wait_count(2));
    EXPECT_EQ(workers.routes(), (std::vector<std::string>{"pty:s1", "pty:s2"}));
}

TEST_F(Workers, AJobThatWaitedFifteenSecondsExpiresWithoutTyping) {
    const model::Agent a = agent_on("a", "s1");
    log->hold.insert("slow");
    reply(a, "slow", "r1");
    ASSERT_TRUE(delivering("slow"));
    // r2 and r3 are queued before the clock moves, so both have waited the full 15 s by the time
    // slow is let go.
    reply(a, "late", "r2");
    reply(a, "in time?", "r3");
    clock.advance(15s);  // the deadline itself is too late
    log->release("slow");
    ASSERT_TRUE(events.wait_count(3));
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{done("r1"), failed("r2", "expired", serve::kExpiredText),
                                        failed("r3", "expired", serve::kExpiredText)}));
    EXPECT_EQ(log->delivered, std::vector<std::string>{"slow"});
    EXPECT_EQ(log->checked, std::vector<std::string>{"a"});  // not even checked

    // A terminal check that takes the job past its deadline: checked again after it.
    log->on_check = [&](const model::Agent& checked) {
        // The clock jumps only during this agent's check, so the job passes its deadline between
        // the check and the typing and is answered expired without being typed.
        if (checked.id == "slow-check") clock.advance(15s);
    };
    reply(agent_on("slow-check", "s1"), "after a slow check", "r4");
    ASSERT_TRUE(events.wait_count(4));
    EXPECT_EQ(events.lines().back(), failed("r4", "expired", serve::kExpiredText));
    EXPECT_EQ(log->delivered, std::vector<std::string>{"slow"});
}

TEST_F(Workers, TheTerminalCheckGetsTheTimeLeftButAtLeastOneSecond) {
    const model::Agent a = agent_on("a", "s1");
    log->hold.insert("slow");
    reply(a, "slow", "r1");
    ASSERT_TRUE(delivering("slow"));
    reply(a, "second", "r2");
    // Only 500 ms of r2's 15 s remain, so its check limit would be 500 ms but is raised to the
    // 1000 ms floor; r1, checked at once, got the full 15000 ms.
    clock.advance(14500ms);
    log->release("slow");
    ASSERT_TRUE(events.wait_count(2));
    EXPECT_EQ(log->limits, (std::vector<std::chrono::milliseconds>{15000ms, 1000ms}));

    // The maker's core is never checked this way.
    model::Agent core;
    core.id = "v";
    core.can_reply = true;
    core.route.via = model::Route::Vesmark{"canvas", "node"};
    reply(core, "to the core", "r3");
    ASSERT_TRUE(events.wait_count(3));
    // checked keeps only the two entries from r1 and r2, yet the text for the core is still
    // delivered.
    EXPECT_EQ(log->checked, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(log->delivered.back(), "to the core");
}

TEST_F(Workers, ADeadWorkerAnswersInternalAndIsReplaced) {
    const model::Agent a = agent_on("a", "s1");
    // throw_on makes the body throw while delivering boom, which ends the worker with r1 in hand
    // and r2 still queued.
    log->throw_on = "boom";
    log->hold.insert("boom");
    reply(a, "boom", "r1");
    ASSERT_TRUE(delivering("boom"));
    reply(a, "queued behind", "r2");
    log->release("boom");
    // The job in hand and the one queued behind it are both answered.
    ASSERT_TRUE(events.wait_count(2));
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{failed("r1", "internal", serve::kWorkerStoppedText),
                                        failed("r2", "internal", serve::kWorkerStoppedText)}));
    ASSERT_TRUE(log->wait([&] { return log->bodies_alive == 0; }));  // the worker has ended

    // The registry still names the route: the next job finds the worker gone...
    EXPECT_EQ(workers.routes(), std::vector<std::string>{"pty:s1"});
    // r3 is answered before send_to_delivery_worker returns, since the check below reads the last
    // line without waiting, and the dead route leaves the registry.
    reply(a, "after", "r3");
    EXPECT_EQ(events.lines().back(), failed("r3", "internal", serve::kWorkerStoppedText));
    EXPECT_TRUE(workers.routes().empty());
    // ...and the one after it is typed by a fresh worker.
    reply(a, "again", "r4");
    ASSERT_TRUE(events.wait_count(4));
    EXPECT_EQ(events.lines().back(), done("r4"));
    // boom counts as delivered though r1 was answered internal, and r3 never reached a body.
    EXPECT_EQ(log->delivered, (std::vector<std::string>{"boom", "again"}));
}

TEST_F(Workers, ACanceledJobIsNotTyped) {
    const model::Agent a = agent_on("a", "s1");
    log->hold.insert("slow");
    reply(a, "slow", "r1");
    ASSERT_TRUE(delivering("slow"));

    // Canceled while waiting in the queue.
    auto waiting = reply_with_ticket(a, "never", "r2");
    EXPECT_TRUE(waiting->cancel());
    // Canceled while the worker checks the terminal: the second check sees it.
    auto checking = reply_with_ticket(agent_on("a-3", "s1"), "nor this", "r3");
    // The hook runs during a-3's terminal check, so its ticket is canceled after the worker's
    // first look at it and before any typing.
    log->on_check = [&](const model::Agent& checked) {
        if (checked.id == "a-3") checking->cancel();
    };
    // A cancel after typing started is too late.
    auto typed = reply_with_ticket(a, "typed", "r4");

    log->release("slow");
    ASSERT_TRUE(events.wait_count(4));
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{done("r1"), failed("r2", "canceled", serve::kCanceledText),
                                        failed("r3", "canceled", serve::kCanceledText), done("r4")}));
    EXPECT_EQ(log->delivered, (std::vector<std::string>{"slow", "typed"}));
    // Once typing has started, cancel() returns false, and the state still reads kTyping after the
    // job was answered done.
    EXPECT_FALSE(typed->cancel());
    EXPECT_EQ(typed->state.load(), serve::DeliveryTicket::kTyping);
}

TEST_F(Workers, PausedAppAccessRefusesAllButFocus) {
    const model::Agent a = agent_on("a", "s1");
    log->hold.insert("slow");
    reply(a, "slow", "r1");
    ASSERT_TRUE(delivering("slow"));
    reply(a, "queued before the pause", "r2");
    send(a, Delivery{Delivery::Focus{}}, "r3");
    std::thread pauser([&] { gate.pause_and_drain(); });  // waits for the typing in progress
    while (!gate.app_access_held()) std::this_thread::yield();
    log->release("slow");
    pauser.join();
    reply(a, "queued while paused", "r4");

    // A continue moves the epoch too: a job queued before it is still refused.
    const std::uint64_t g = gate.begin_resume();
    ASSERT_TRUE(gate.finish_resume(g));
    reply(a, "queued after the continue", "r5");
    // Focus r3, queued before the pause like r2, is still typed, while both text jobs queued
    // before the continue, r2 and r4, are refused.
    ASSERT_TRUE(events.wait_count(5));
    auto lines = events.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], done("r1"));
    EXPECT_EQ(lines[1], failed("r2", "paused", serve::kPausedText));
    EXPECT_EQ(lines[2], R"({"ok":true,"requestId":"r3","type":"replyResult"})");  // focus is brought forward
    EXPECT_EQ(lines[3], failed("r4", "paused", serve::kPausedText));
    EXPECT_EQ(lines[4], done("r5"));
    EXPECT_EQ(log->delivered, (std::vector<std::string>{"slow", "<focus>", "queued after the continue"}));
}

TEST_F(Workers, KeysForAPromptAreTypedOnlyWhileItIsOpen) {
    const model::Agent a = agent_on("a", "s1");
    // The fake treats only p-open as open, so keys naming p-gone are refused at the worker and
    // never typed.
    log->open_prompts = {"p-open"};
    send(a, Delivery{Delivery::Keys{"p-gone", {model::Key::character(U'1')}}}, "r1");
    send(a, Delivery{Delivery::Keys{"p-open", {model::Key::character(U'1')}}}, "r2");
    // Keys with no prompt id skip the prompt check and are typed as given.
    send(a, Delivery{Delivery::Keys{std::nullopt, {model::Key::escape(), model::Key::character(U'y')}}},
         "r3");
    ASSERT_TRUE(events.wait_count(3));
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{failed("r1", "prompt_changed", serve::kPromptReplacedText),
                                        done("r2"), done("r3")}));
    EXPECT_EQ(log->delivered, (std::vector<std::string>{"keys:1@p-open", "keys:<Esc>,y"}));
}

TEST_F(Workers, GoneRoutesFinishTheirJobsThenTheWorkerEnds) {
    const model::Agent a = agent_on("a", "s1");
    const model::Agent b = agent_on("b", "s2");
    log->hold.insert("a1");
    reply(a, "a1", "r1");
    ASSERT_TRUE(delivering("a1"));
    reply(a, "a2", "r2");
    reply(b, "b1", "r3");
    // Waiting for r3 makes sure b's worker has run before the forget.
    ASSERT_TRUE(events.wait_for("r3"));

    // Forgetting drops s1 from the registry at once, yet a's worker still types a1 and a2 before
    // it ends.
    serve::forget_gone_routes(workers, {b});
    EXPECT_EQ(workers.routes(), std::vector<std::string>{"pty:s2"});
    log->release("a1");
    ASSERT_TRUE(events.wait_count(3));
    ASSERT_TRUE(log->wait([&] { return log->bodies_alive == 1; }));  // a's worker ended, b's runs

    reply(a, "a3", "r4");  // a fresh worker for the route
    ASSERT_TRUE(events.wait_count(4));
    EXPECT_EQ(events.lines().back(), done("r4"));
    EXPECT_EQ(workers.routes(), (std::vector<std::string>{"pty:s1", "pty:s2"}));
}

TEST(DeliveryWorkersUnplugged, EveryJobIsAnsweredNotReachableAndNothingIsClaimed) {
    FakeClock clock;
    computer::AppAccessGate gate;
    serve::DeliverySetup setup;
    setup.clock = &clock;
    setup.gate = &gate;
    // setup has no make_body, so the workers have nothing to type with.
    serve::DeliveryWorkers workers(setup);
    Catcher events;
    auto job = serve::queue_delivery(agent_on("a", "s1"), Delivery{Delivery::Focus{}}, serve::kAttachResult,
                                     "f1", setup, [&](const runtime::EngineEvent& e) { events.event(e); });
    auto ticket = job.ticket;
    serve::send_to_delivery_worker(workers, std::move(job));
    ASSERT_TRUE(events.wait_count(1));
    EXPECT_EQ(events.lines()[0],
              R"({"error":"not_reachable","message":"Pyrvane can't type into this terminal yet","ok":false,)"
              R"("requestId":"f1","type":"attachResult"})");
    // The ticket still reads kWaiting: the not_reachable answer comes without the job ever being
    // claimed.
    EXPECT_EQ(ticket->state.load(), serve::DeliveryTicket::kWaiting);
}

TEST(DeliveryReply, AnswersOnceAndInternalWhenDroppedUnanswered) {
    std::vector<std::string> got;
    auto note = [&](DeliveryOutcome o) {
        // note records "done" or "code: message" for each outcome a reply sends.
        got.push_back(o.failure() ? o.failure()->code + ": " + o.failure()->message : "done");
    };
    {
        serve::DeliveryReply r(note);
        r(DeliveryOutcome::done());
        r(DeliveryOutcome::failed("x", "y"));  // later calls do nothing
    }
    { serve::DeliveryReply dropped(note); }
    {
        // The moved-from reply sends nothing when it ends; to, never called, sends the one
        // internal answer.
        serve::DeliveryReply moved(note);
        serve::DeliveryReply to(std::move(moved));  // only the new owner answers
    }
    // There are three entries: done from r, then one internal answer from dropped and one from the
    // moved-to reply.
    EXPECT_EQ(got, (std::vector<std::string>{"done", "internal: Pyrvane's delivery worker stopped",
                                             "internal: Pyrvane's delivery worker stopped"}));
}

}  // namespace
