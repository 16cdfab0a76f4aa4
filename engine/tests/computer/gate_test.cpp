/*
 * Checks the app-access gate as a state machine and under concurrency. Each transition is driven
 * through a private AppAccessGate: a table gives, per operation from each starting state, the
 * resulting state, finish_resume's answer, and how far the generation and the epoch move. Races
 * check that a pause always beats a continue that is in progress. They also check that
 * pause_and_drain blocks until operations holding gate_shared have left. The process-wide gate and
 * its free functions are checked once, from their fresh state.
 */
#include "computer/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Op names the gate's five changing calls. State is not read from the gate directly but derived
// from two answers, gate_allows and app_access_held.
enum class Op { on, off, pause, begin_resume, finish_resume };
enum class State { off, available, paused, continuing };

// Applies one operation and keeps track of the gate's generation, which the
// gate itself only reveals through comparisons. Returns finish_resume's answer
// (true for the others).
bool apply(computer::AppAccessGate& gate, Op op, std::uint64_t& generation) {
    switch (op) {
        case Op::on: generation = gate.set_gate_active(true); return true;
        case Op::off: generation = gate.set_gate_active(false); return true;
        // pause_and_drain returns no generation, so the tracked copy is advanced by one, matching
        // the single step every pause row expects.
        case Op::pause:
            gate.pause_and_drain();
            ++generation;
            return true;
        case Op::begin_resume: generation = gate.begin_resume(); return true;
        // Uses the generation last returned, so it completes only the continue begun most
        // recently; a stale one yields false.
        case Op::finish_resume: return gate.finish_resume(generation);
    }
    // Reached only for a value outside the enum.
    return false;
}

// The state as the gate answers for it under the current generation.
State state_of(const computer::AppAccessGate& gate, std::uint64_t generation) {
    // Active and held at once is a continue in progress; held without being active is paused.
    bool active = gate.gate_allows(generation, true);
    bool held = gate.app_access_held();
    if (active) return held ? State::continuing : State::available;
    return held ? State::paused : State::off;
}

// Runs `fn` on another thread and reports when it has returned.
struct Background {
    // Atomic because the worker thread writes it while the test thread reads it.
    std::atomic<bool> done{false};
    std::thread thread;
    template <class Fn>
    explicit Background(Fn fn)
        : thread([this, fn] {
              fn();
              done = true;
          }) {}
    // Joining here keeps the lambda, which captures the test's locals by reference, from outliving
    // them.
    ~Background() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

TEST(AppAccessGate, StateTable) {
    struct Row {
        const char* name;
        std::vector<Op> setup;  // from a fresh gate to the starting state
        Op op;
        State after;
        bool result;          // finish_resume's answer; true for the other operations
        int generation_step;  // how far the generation moves
        int epoch_step;       // how far the epoch moves
    };
    // Example, gate-4.1: the setup pause moves generation and epoch to 1, and begin_resume moves
    // both to 2. finish_resume then answers true with both still 2, and the state becomes
    // available.
    static const Row kRows[] = {
        {"gate-1.1 off, switched on", {}, Op::on, State::available, true, 1, 0},
        {"gate-1.2 off, switched off again", {}, Op::off, State::off, true, 1, 0},
        {"gate-1.3 off, paused", {}, Op::pause, State::paused, true, 1, 1},
        {"gate-1.4 off, continue finished without a start", {}, Op::finish_resume, State::off, false, 0, 0},
        {"gate-2.1 available, switched off", {Op::on}, Op::off, State::off, true, 1, 0},
        {"gate-2.2 available, switched on again", {Op::on}, Op::on, State::available, true, 1, 0},
        {"gate-2.3 available, paused", {Op::on}, Op::pause, State::paused, true, 1, 1},
        {"gate-2.4 available, continue begun", {Op::on}, Op::begin_resume, State::continuing, true, 1, 1},
        // Switching on never makes a held gate active.
        {"gate-3.1 paused, switched on", {Op::pause}, Op::on, State::paused, true, 1, 0},
        {"gate-3.2 paused, switched off", {Op::pause}, Op::off, State::paused, true, 1, 0},
        {"gate-3.3 paused, continue begun", {Op::pause}, Op::begin_resume, State::continuing, true, 1, 1},
        {"gate-3.4 paused, paused again", {Op::pause}, Op::pause, State::paused, true, 1, 1},
        {"gate-3.5 paused, continue finished without a start",
         {Op::pause},
         Op::finish_resume,
         State::paused,
         false,
         0,
         0},
        {"gate-3.6 paused with computer use on, continue begun",
         {Op::on, Op::pause},
         Op::begin_resume,
         State::continuing,
         true,
         1,
         1},
        // finish_resume completes the change begin_resume announced: no step.
        {"gate-4.1 continuing, finished",
         {Op::pause, Op::begin_resume},
         Op::finish_resume,
         State::available,
         true,
         0,
         0},
        {"gate-4.2 continuing, paused", {Op::pause, Op::begin_resume}, Op::pause, State::paused, true, 1, 1},
        {"gate-4.3 continuing, switched off",
         {Op::pause, Op::begin_resume},
         Op::off,
         State::paused,
         true,
         1,
         0},
        {"gate-4.4 continuing, switched on",
         {Op::pause, Op::begin_resume},
         Op::on,
         State::paused,
         true,
         1,
         0},
        {"gate-4.5 continuing, continue begun again",
         {Op::pause, Op::begin_resume},
         Op::begin_resume,
         State::continuing,
         true,
         1,
         1},
        {"gate-4.6 fresh continue, finished",
         {Op::begin_resume},
         Op::finish_resume,
         State::available,
         true,
         0,
         0},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        computer::AppAccessGate gate;
        std::uint64_t generation = 0;
        // Setup answers are ignored; only the operation under test is checked.
        for (Op op : row.setup) apply(gate, op, generation);
        const std::uint64_t before = generation;
        const std::uint64_t epoch = gate.access_epoch();

        EXPECT_EQ(apply(gate, row.op, generation), row.result);
        EXPECT_EQ(generation, before + row.generation_step) << "returned generation";
        // Only the newest generation is current; the one before stays current exactly when the
        // operation took no step.
        EXPECT_TRUE(gate.generation_is_current(before + row.generation_step));
        EXPECT_EQ(gate.generation_is_current(before), row.generation_step == 0);
        EXPECT_EQ(gate.access_epoch(), epoch + row.epoch_step);
        EXPECT_EQ(state_of(gate, generation), row.after);
        // A step of a driver begun under an older generation never acts.
        if (row.generation_step != 0) {
            EXPECT_FALSE(gate.gate_allows(before, true));
        }
        // While held, only a continue's own steps may act.
        if (row.after == State::continuing || row.after == State::available) {
            // Passing false means the check is not a continue's own step: it is refused while
            // continuing and allowed once available.
            EXPECT_EQ(gate.gate_allows(generation, false), row.after == State::available);
        }
    }
}

TEST(AppAccessGate, ContinueLosesToAPause) {
    // In order: begin, pause, finish.
    computer::AppAccessGate gate;
    // The pause makes the begun generation stale, so finish_resume refuses and access stays held.
    std::uint64_t g = gate.begin_resume();
    gate.pause_and_drain();
    EXPECT_FALSE(gate.finish_resume(g));
    EXPECT_TRUE(gate.app_access_held());

    // At once, many times: whichever runs first, the pause holds in the end.
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        computer::AppAccessGate raced;
        raced.set_gate_active(true);
        std::uint64_t begun = raced.begin_resume();
        std::atomic<bool> go{false};
        std::atomic<bool> finished{false};
        std::thread resume([&] {
            while (!go) {
            }
            finished = raced.finish_resume(begun);
        });
        std::thread pause([&] {
            while (!go) {
            }
            raced.pause_and_drain();
        });
        go = true;
        resume.join();
        pause.join();
        EXPECT_TRUE(raced.app_access_held());
        EXPECT_FALSE(raced.generation_is_current(begun));
        // begun + 1 is the pause's own generation, which is current, yet it is still refused
        // because the gate is held.
        EXPECT_FALSE(raced.gate_allows(begun + 1, true)) << "a paused gate is not active";
        // One step from begin_resume and one from the pause; finish_resume never moves the epoch.
        EXPECT_EQ(raced.access_epoch(), 2u);
    }
}

TEST(AppAccessGate, PauseWaitsForOperationsInFlight) {
    computer::AppAccessGate gate;
    std::uint64_t g = gate.set_gate_active(true);

    std::mutex mu;
    std::condition_variable cv;
    bool holding = false, release = false;
    // Starts true so the check fails if the operation never records what it saw.
    bool refused_inside = true;  // what the operation in flight saw when it checked
    Background operation([&] {
        // The shared guard marks an operation in flight, which pause_and_drain must wait out.
        auto guard = gate.gate_shared();
        refused_inside = gate.app_access_held();
        std::unique_lock lock(mu);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return holding; });
    }
    EXPECT_FALSE(refused_inside);

    // The pause runs in the background because it blocks; the held flag is set before it finishes
    // draining, which this loop waits for.
    Background pause([&] { gate.pause_and_drain(); });
    while (!gate.app_access_held()) std::this_thread::yield();
    // The pause has taken effect: checks fail at once, and an operation that
    // starts now refuses.
    EXPECT_FALSE(gate.gate_allows(g, false));
    bool refused_later = false;
    Background later([&] {
        auto guard = gate.gate_shared();
        refused_later = gate.app_access_held();
    });
    // Gives a pause that does not wait time to return, so the next check would catch it.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pause.done) << "the pause returned while an operation was still in flight";

    {
        // Setting release under the mutex keeps the waiting operation from missing the change.
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    operation.thread.join();
    pause.thread.join();
    later.thread.join();
    EXPECT_TRUE(pause.done);
    EXPECT_TRUE(refused_later);
}

TEST(AppAccessGate, EpochSeenByALongOperation) {
    computer::AppAccessGate gate;
    gate.set_gate_active(true);
    // A launch reads the epoch when it begins and again just before it acts.
    std::uint64_t begun = gate.access_epoch();
    gate.set_gate_active(false);
    gate.set_gate_active(true);
    EXPECT_EQ(gate.access_epoch(), begun) << "a setting change does not move the epoch";
    gate.begin_resume();
    EXPECT_NE(gate.access_epoch(), begun) << "a continue moves it";
    begun = gate.access_epoch();
    gate.pause_and_drain();
    EXPECT_NE(gate.access_epoch(), begun) << "a pause moves it";
}

TEST(AppAccessGate, EnginesGate) {
    // The process-wide gate starts off and not held; no other test touches it.
    EXPECT_FALSE(computer::app_access_held());
    EXPECT_FALSE(computer::gate_allows(0, false));
    EXPECT_TRUE(computer::generation_is_current(0));
    EXPECT_EQ(computer::access_epoch(), 0u);

    std::uint64_t g = computer::set_gate_active(true);
    EXPECT_EQ(g, 1u);
    EXPECT_TRUE(computer::gate_allows(g, false));
    {
        auto guard = computer::gate_shared();
        EXPECT_FALSE(computer::app_access_held());
    }
    computer::pause_and_drain();
    EXPECT_TRUE(computer::app_access_held());
    std::uint64_t r = computer::begin_resume();
    EXPECT_TRUE(computer::finish_resume(r));
    EXPECT_FALSE(computer::app_access_held());
    EXPECT_TRUE(computer::gate_allows(r, false));
    // Two steps: the pause and begin_resume.
    EXPECT_EQ(computer::access_epoch(), 2u);
    // gate() hands back the same object on every call.
    EXPECT_EQ(&computer::gate(), &computer::gate());
}

TEST(AppAccessGateDeathTest, PauseInsideAGatedOperationStops) {
    computer::AppAccessGate gate;
    // A pause from inside a gated operation would wait for its own guard to be released, so the
    // gate ends the process with this message instead.
    EXPECT_DEATH(
        {
            auto guard = gate.gate_shared();
            gate.pause_and_drain();
        },
        "paused by a thread inside a gated operation");
}
