// The routines worker over its command channel: results, lists, the wake
// without commands, a failed open and a failing tick.
#include "routines/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "routines/schedule.h"
#include "routines_fixture.h"

namespace {

using namespace routines_test;
using namespace std::chrono_literals;
using model::RoutineCommand;

// Lines the worker writes, waited for by the test.
struct Caught {
    // Guards both vectors, which the worker thread appends to and the test thread reads; cv is
    // notified after every append so wait_events can recheck its count.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<std::string> errors;

    // Both callbacks capture this, so the Caught must outlive every run_worker call that is given
    // the returned WorkerIo.
    routines::WorkerIo io() {
        routines::WorkerIo io;
        io.write_event = [this](const runtime::EngineEvent& ev) {
            std::lock_guard lock(mu);
            events.push_back(ev.dump());
            cv.notify_all();
        };
        io.stderr_line = [this](std::string_view line) {
            std::lock_guard lock(mu);
            errors.emplace_back(line);
            cv.notify_all();
        };
        return io;
    }
    // Waits until `n` events have come; gives them.
    std::vector<std::string> wait_events(std::size_t n) {
        std::unique_lock lock(mu);
        // Bounded at 10 s: on timeout it returns whatever has arrived, so a missing event shows as
        // a failed at() or comparison instead of a hung test.
        cv.wait_for(lock, 10s, [&] { return events.size() >= n; });
        return events;
    }
};

struct WorkerTest : RoutinesFixture {
    // The sender is dropped before the join because run_worker only returns once its channel loses
    // every sender; joining first would block forever.
    ~WorkerTest() override {
        tx.reset();
        if (worker.joinable()) worker.join();
    }
    void start(std::chrono::milliseconds wake = 15s) {
        // The channel holds at most 32 commands, far more than any test here queues, so a send
        // never reports full.
        auto [s, r] = runtime::make_channel<RoutineCommand>(32);
        tx = std::move(s);
        auto io = caught.io();
        io.wake = wake;
        // run_worker calls open_store itself on the worker thread, so a failed open can still be
        // reported as an event, as the last test shows.
        io.open_store = [this]() { return routines::open(db(), services()); };
        // The lambda is mutable because rx and io are moved out of its captures into run_worker.
        worker = std::thread([rx = std::move(r), io = std::move(io)]() mutable {
            routines::run_worker(std::move(rx), std::move(io));
        });
    }
    Caught caught;
    runtime::Sender<RoutineCommand> tx;
    std::thread worker;
};

// A command with a request id gives a routineResult event and then a fresh routines list, so the
// expected count grows by two per command and by one for the Change with an empty id.
TEST_F(WorkerTest, EachCommandGivesItsResultThenTheList) {
    start();
    ASSERT_EQ(tx.send(RoutineCommand{RoutineCommand::List{}}), runtime::SendOutcome::sent);
    EXPECT_EQ(caught.wait_events(1).at(0), R"({"items":[],"type":"routines"})");

    auto bad = draft();
    bad.timezone = "Mars/Olympus";
    tx.send(RoutineCommand{RoutineCommand::Save{"11111111-2222-4333-8444-555555555555", {}, {}, bad}});
    // The three events are the first list, plus the result and the list for the rejected save.
    auto events = caught.wait_events(3);
    EXPECT_EQ(events.at(1), R"({"message":"Choose an IANA timezone, such as America/Los_Angeles","ok":false,)"
                            R"("requestId":"11111111-2222-4333-8444-555555555555","type":"routineResult"})");
    EXPECT_EQ(events.at(2), R"({"items":[],"type":"routines"})");

    tx.send(RoutineCommand{RoutineCommand::Save{"11111111-2222-4333-8444-555555555555", {}, {}, draft()}});
    events = caught.wait_events(5);
    EXPECT_EQ(events.at(3), R"({"message":null,"ok":true,"requestId":"11111111-2222-4333-8444-555555555555",)"
                            R"("type":"routineResult"})");
    // Only a substring is checked because the list item carries other fields; the saved routine
    // shows its next run and revision 1.
    EXPECT_NE(events.at(4).find(R"("nextRun":"2025-03-03T09:00:00+00:00","revision":1)"), std::string::npos)
        << events.at(4);

    // An empty request id: no result, the list all the same.
    tx.send(RoutineCommand{RoutineCommand::Change{"", "11111111-2222-4333-8444-555555555555", 7, "pause"}});
    events = caught.wait_events(6);
    EXPECT_NE(events.at(5).find(R"("type":"routines")"), std::string::npos) << events.at(5);

    tx.send(RoutineCommand{RoutineCommand::Run{"run-1", "11111111-2222-4333-8444-555555555555", 1}});
    events = caught.wait_events(8);
    EXPECT_EQ(events.at(6), R"({"message":null,"ok":true,"requestId":"run-1","type":"routineResult"})");
    EXPECT_NE(events.at(7).find(R"("lastRun":{"at":)"), std::string::npos) << events.at(7);
    // The Run command launched the routine once.
    EXPECT_EQ(launches.size(), 1u);
}

TEST_F(WorkerTest, WakesWithoutCommandsAndEndsWithTheChannel) {
    // With a 50 ms wake and no commands, each wake publishes a list; three of them show the wake
    // repeats.
    start(50ms);
    auto events = caught.wait_events(3);
    ASSERT_GE(events.size(), 3u);
    for (const auto& e : events) EXPECT_EQ(e, R"({"items":[],"type":"routines"})");
    EXPECT_TRUE(routines::read_tick(*store).has_value());
    tx.reset();
    worker.join();
}

TEST_F(WorkerTest, AFailingTickIsReportedAndTheWorkerGoesOn) {
    // Renaming the launches table makes the tick fail while commands still get their list event.
    exec("ALTER TABLE launches RENAME TO launches_gone");
    start();
    tx.send(RoutineCommand{RoutineCommand::List{}});
    caught.wait_events(1);
    tx.send(RoutineCommand{RoutineCommand::List{}});
    caught.wait_events(2);
    std::lock_guard lock(caught.mu);
    // Two List commands give two error lines: the failing tick is reported each time and the
    // worker keeps answering.
    ASSERT_EQ(caught.errors.size(), 2u);
    // rfind at position 0 checks the line starts with the prefix.
    EXPECT_EQ(caught.errors[0].rfind("Pyrvane routines: ", 0), 0u) << caught.errors[0];
    EXPECT_NE(caught.errors[0].find("launches"), std::string::npos) << caught.errors[0];
}

TEST(RoutinesWorker, AFailedOpenEndsTheWorkerWithOneEvent) {
    Caught caught;
    auto [tx, rx] = runtime::make_channel<RoutineCommand>(32);
    auto io = caught.io();
    io.open_store = []() -> pv::Result<std::unique_ptr<routines::RoutineStore>> {
        // The event joins the context before the message with ": ", under a "Routines unavailable:
        // " prefix.
        return pv::Error("opening \"/x/cards.db\"").context("no way");
    };
    // run_worker runs on the test thread here and returns after the failed open, so no waiting is
    // needed before reading events.
    routines::run_worker(std::move(rx), std::move(io));
    ASSERT_EQ(caught.events.size(), 1u);
    EXPECT_EQ(
        caught.events[0],
        R"({"error":"Routines unavailable: no way: opening \"/x/cards.db\"","items":[],"type":"routines"})");
    // After run_worker returns, its receiver is gone, so a send reports closed.
    EXPECT_EQ(tx.send(RoutineCommand{RoutineCommand::List{}}), runtime::SendOutcome::closed);
}

}  // namespace
