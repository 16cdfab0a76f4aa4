// Starting this engine's driver with the fake driver: the server it starts
// and where its output goes, a start while it serves, a start overtaken while
// it waits for another engine's lock, a program that ends at once, and a
// continue that starts it while app access is held.
#include "computer/driver_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "computer/driver_endpoint.h"
#include "computer/driver_fixture.h"
#include "computer/driver_lifetime.h"
#include "computer/driver_status.h"
#include "computer/gate.h"
#include "support/live_process.h"

namespace {

using namespace std::chrono_literals;
using computer::DriverStart;
using driver_test::DriverWorld;
namespace fs = std::filesystem;

class DriverStartTest : public ::testing::Test {
protected:
    DriverStartTest() { fs::create_directories(world.dir() / "run"); }

    void TearDown() override {
        computer::stop_driver_at_exit();
        // The gate back to off and not held, for the next test of this process.
        computer::finish_resume(computer::begin_resume());
        computer::set_gate_active(false);
    }

    static bool lock_free() {
        pv::Result<computer::DriverLock> lock = computer::lock_driver(computer::driver_lock_path());
        return lock.ok() && !lock->held_elsewhere();
    }

    std::size_t serve_calls() const {
        const std::vector<std::string> calls = world.calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("serve ", 0) == 0; }));
    }

    DriverWorld world;
};

TEST_F(DriverStartTest, StartsTheServerThenFindsItServing) {
    const std::uint64_t generation = computer::set_gate_active(true);
    pv::Result<DriverStart> started = computer::ensure_driver(generation, false);
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    EXPECT_EQ(*started, DriverStart::serving);
    EXPECT_TRUE(computer::driver_serving());
    EXPECT_FALSE(lock_free());
    const std::vector<std::string> calls = world.calls();
    const std::string serve = "serve --socket " + world.socket().string() + " --pid-file " +
                              (world.support() / "cua-driver.pid").string() + " --grant existing-profile";
    EXPECT_NE(std::find(calls.begin(), calls.end(), serve), calls.end());
    const std::string log = driver_test::read_text(world.support() / "cua-driver.log");
    EXPECT_EQ(log, "fake driver serving " + world.socket().string() + "\nfake driver ready\n");

    // Again while it serves: at once, without a new server or a look at the log.
    const auto asked = std::chrono::steady_clock::now();
    pv::Result<DriverStart> again = computer::ensure_driver(generation, false);
    ASSERT_TRUE(again.ok()) << again.error().full_text();
    EXPECT_EQ(*again, DriverStart::serving);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(serve_calls(), 1u);
    EXPECT_EQ(driver_test::read_text(world.support() / "cua-driver.log"), log);
}

// Switched off while another engine holds the lock: the start gives up at
// its next try, starts nothing and holds nothing.
TEST_F(DriverStartTest, OvertakenWhileWaitingForTheLock) {
    ASSERT_TRUE(pv::make_dirs(world.support()).ok());
    testing_support::LiveProcess holder({PV_LOCK_HOLDER_BIN, computer::driver_lock_path().string()});
    ASSERT_EQ(holder.read_line(testing_support::LiveProcess::out, 10s), "locked");
    const std::uint64_t generation = computer::set_gate_active(true);
    std::future<pv::Result<DriverStart>> start =
        std::async(std::launch::async, [generation] { return computer::ensure_driver(generation, false); });
    // Let it reach the lock; it gives up the same way if it has not yet.
    EXPECT_EQ(start.wait_for(600ms), std::future_status::timeout);
    const auto off = std::chrono::steady_clock::now();
    computer::set_gate_active(false);
    ASSERT_EQ(start.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - off, 2s);
    pv::Result<DriverStart> result = start.get();
    ASSERT_TRUE(result.ok()) << result.error().full_text();
    EXPECT_EQ(*result, DriverStart::superseded);
    EXPECT_EQ(serve_calls(), 0u);
    EXPECT_FALSE(computer::slot_driver_running());
    holder.close_input();
    EXPECT_EQ(holder.wait_exit(10s), 0);
    EXPECT_TRUE(lock_free());
}

TEST_F(DriverStartTest, AProgramThatEndsAtOnce) {
    testing_support::ScopedEnv broken("PYRVANE_CUA_BIN", "/bin/false");
    const std::uint64_t generation = computer::set_gate_active(true);
    const auto asked = std::chrono::steady_clock::now();
    pv::Result<DriverStart> started = computer::ensure_driver(generation, false);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().full_text(),
              "Cua Driver stopped as it started (see cua-driver.log in Pyrvane's support folder)");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST_F(DriverStartTest, NotWantedStartsNothing) {
    const std::uint64_t off = computer::set_gate_active(false);
    pv::Result<DriverStart> started = computer::ensure_driver(off, false);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(*started, DriverStart::superseded);
    EXPECT_TRUE(world.calls().empty());
}

// A continue starts the driver while app access is still held; a start that
// does not allow that is overtaken.
TEST_F(DriverStartTest, AContinueStartsItWhileHeld) {
    computer::pause_and_drain();
    const std::uint64_t generation = computer::begin_resume();
    pv::Result<DriverStart> plain = computer::ensure_driver(generation, false);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, DriverStart::superseded);
    pv::Result<DriverStart> held = computer::ensure_driver(generation, true);
    ASSERT_TRUE(held.ok()) << held.error().full_text();
    EXPECT_EQ(*held, DriverStart::serving);
    EXPECT_TRUE(computer::finish_resume(generation));
    EXPECT_TRUE(computer::driver_serving());
}

}  // namespace
