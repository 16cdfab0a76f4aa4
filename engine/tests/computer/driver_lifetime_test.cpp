// The driver's lifetime with real processes: the fake driver serving the
// socket as a leftover of an earlier engine or as this engine's own, another
// process holding cua-driver.lock, and the operations that end a driver.
#include "computer/driver_lifetime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "computer/driver_endpoint.h"
#include "computer/driver_fixture.h"
#include "computer/driver_status.h"
#include "computer/gate.h"
#include "support/live_process.h"

namespace {

using driver_test::DriverWorld;
using driver_test::wait_for;
namespace fs = std::filesystem;

constexpr const char* kOtherEngine = "Another engine owns app access; stopping is unconfirmed";
constexpr const char* kNotConfirmed =
    "The previous app-access driver did not confirm stopping; app access remains held";
constexpr const char* kProgramMissing =
    "The previous driver is reachable but its program is missing; stopping is unconfirmed";

class DriverLifetime : public ::testing::Test {
protected:
    void TearDown() override { computer::stop_driver_at_exit(); }

    // Whether cua-driver.lock can be taken now (and lets go of it again).
    static bool lock_free() {
        pv::Result<computer::DriverLock> lock = computer::lock_driver(computer::driver_lock_path());
        return lock.ok() && !lock->held_elsewhere();
    }

    // Starts a driver as this engine's own: its process and the lock in the slot.
    pid_t start_own(bool ignore_stop) {
        const pid_t pid = world.start_server(ignore_stop, /*ours=*/true);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(pv::make_dirs(world.support()).ok());
        pv::Result<computer::DriverLock> lock = computer::lock_driver(computer::driver_lock_path());
        EXPECT_TRUE(lock.ok() && !lock->held_elsewhere());
        computer::put_driver(computer::DriverRecord{computer::DriverProcess(pid), std::move(*lock->lock)});
        return pid;
    }

    bool called(const std::string& call) const {
        const std::vector<std::string> calls = world.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::string socket_words() const { return "--socket " + world.socket().string(); }

    DriverWorld world;
};

TEST_F(DriverLifetime, NothingRunningRevokesNothingAndLeavesTheLockFree) {
    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_TRUE(revoked.ok()) << revoked.error().full_text();
    EXPECT_TRUE(*revoked);
    EXPECT_TRUE(lock_free());
    EXPECT_TRUE(world.calls().empty());
    EXPECT_FALSE(computer::driver_serving());
}

// Another engine of the same user holds the lock: both ways in fail with the
// same text and neither runs a command, even while its driver serves.
TEST_F(DriverLifetime, ALockHeldByAnotherProcessTouchesNothing) {
    ASSERT_TRUE(pv::make_dirs(world.support()).ok());
    testing_support::LiveProcess holder({PV_LOCK_HOLDER_BIN, computer::driver_lock_path().string()});
    ASSERT_EQ(holder.read_line(testing_support::LiveProcess::out, std::chrono::seconds(10)), "locked");
    const pid_t server = world.start_server(/*ignore_stop=*/false);
    ASSERT_GT(server, 0);
    const std::size_t calls_before = world.calls().size();

    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_FALSE(revoked.ok());
    EXPECT_EQ(revoked.error().message, kOtherEngine);
    const std::uint64_t generation = computer::set_gate_active(true);
    pv::Status stopped = computer::stop_driver_for_generation(generation);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, kOtherEngine);

    EXPECT_EQ(world.calls().size(), calls_before);
    EXPECT_FALSE(DriverWorld::ended(server));
    EXPECT_FALSE(lock_free());
    holder.close_input();
    EXPECT_EQ(holder.wait_exit(std::chrono::seconds(10)), 0);
    EXPECT_TRUE(lock_free());
}

TEST_F(DriverLifetime, ALeftoverDriverThatStopsIsRevokedAndEnded) {
    const pid_t server = world.start_server(/*ignore_stop=*/false);
    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_TRUE(revoked.ok()) << revoked.error().full_text();
    EXPECT_TRUE(*revoked);
    EXPECT_TRUE(called("revoke --all " + socket_words()));
    EXPECT_TRUE(called("stop " + socket_words()));
    EXPECT_TRUE(wait_for([&] { return DriverWorld::ended(server); }));
    EXPECT_TRUE(lock_free());
}

TEST_F(DriverLifetime, ALeftoverDriverThatIgnoresStopKeepsAccessHeld) {
    const pid_t server = world.start_server(/*ignore_stop=*/true);
    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_FALSE(revoked.ok());
    EXPECT_EQ(revoked.error().message, kNotConfirmed);
    EXPECT_TRUE(called("stop " + socket_words()));
    EXPECT_FALSE(DriverWorld::ended(server));
    EXPECT_TRUE(lock_free());
}

TEST_F(DriverLifetime, AReachableSocketWithoutAProgramIsUnconfirmed) {
    world.start_server(/*ignore_stop=*/false);
    testing_support::ScopedEnv no_program("PYRVANE_CUA_BIN", std::nullopt);
    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_FALSE(revoked.ok());
    EXPECT_EQ(revoked.error().message, kProgramMissing);
    EXPECT_EQ(world.calls().size(), 1u);  // only its own serve
}

// This engine's driver that ignores its stop is ended about 3 s later, its
// group killed; the lock is let go either way.
TEST_F(DriverLifetime, AnOwnDriverThatIgnoresStopIsKilled) {
    const pid_t pid = start_own(/*ignore_stop=*/true);
    EXPECT_FALSE(lock_free());
    const std::uint64_t generation = computer::set_gate_active(true);
    const auto start = std::chrono::steady_clock::now();
    pv::Status stopped = computer::stop_driver_for_generation(generation);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(stopped.ok()) << stopped.error().full_text();
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_TRUE(called("stop " + socket_words()));
    EXPECT_TRUE(DriverWorld::ended(pid));
    EXPECT_TRUE(lock_free());
    EXPECT_FALSE(computer::slot_driver_running());
}

TEST_F(DriverLifetime, AnOwnDriverThatStopsEndsByItself) {
    const pid_t pid = start_own(/*ignore_stop=*/false);
    const std::uint64_t generation = computer::set_gate_active(true);
    pv::Status stopped = computer::stop_driver_for_generation(generation);
    ASSERT_TRUE(stopped.ok()) << stopped.error().full_text();
    EXPECT_TRUE(DriverWorld::ended(pid));
    EXPECT_TRUE(lock_free());
    // It ended by itself: the socket file went with it.
    EXPECT_FALSE(fs::exists(world.socket()));
}

TEST_F(DriverLifetime, AnOldGenerationDoesNothing) {
    const pid_t pid = start_own(/*ignore_stop=*/false);
    const std::uint64_t old_generation = computer::set_gate_active(true);
    computer::set_gate_active(true);
    ASSERT_FALSE(computer::generation_is_current(old_generation));
    ASSERT_TRUE(computer::stop_driver_for_generation(old_generation).ok());
    EXPECT_TRUE(computer::slot_driver_running());
    EXPECT_FALSE(DriverWorld::ended(pid));
    EXPECT_FALSE(lock_free());
    EXPECT_EQ(world.calls().size(), 1u);  // only its serve
}

TEST_F(DriverLifetime, RevokingTheOwnDriverEndsIt) {
    const pid_t pid = start_own(/*ignore_stop=*/true);
    pv::Result<bool> revoked = computer::revoke_driver();
    ASSERT_TRUE(revoked.ok()) << revoked.error().full_text();
    EXPECT_TRUE(*revoked);
    EXPECT_TRUE(called("revoke --all " + socket_words()));
    EXPECT_TRUE(DriverWorld::ended(pid));
    EXPECT_TRUE(lock_free());
}

// Serving means this engine's own driver: another's on the same socket is not.
TEST_F(DriverLifetime, ServingIsOnlyTheOwnDriver) {
    world.start_server(/*ignore_stop=*/false);
    EXPECT_FALSE(computer::driver_serving());
}

TEST_F(DriverLifetime, ServingWithTheOwnDriver) {
    start_own(/*ignore_stop=*/false);
    EXPECT_TRUE(computer::driver_serving());
    computer::stop_driver_at_exit();
    EXPECT_FALSE(computer::driver_serving());
    EXPECT_TRUE(lock_free());
}

// One look at the socket: nobody, somebody, and a path that cannot hold one.
TEST_F(DriverLifetime, ConfirmStopped) {
    pv::Result<bool> nobody = computer::confirm_stopped(world.socket());
    ASSERT_TRUE(nobody.ok());
    EXPECT_TRUE(*nobody);

    world.start_server(false);
    pv::Result<bool> somebody = computer::confirm_stopped(world.socket());
    ASSERT_TRUE(somebody.ok());
    EXPECT_FALSE(*somebody);

    const fs::path file = world.dir() / "plain-file";
    std::ofstream(file) << "x";
    pv::Result<bool> odd = computer::confirm_stopped(file / "socket");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().message, "Cannot verify that the app-access endpoint stopped");
}

}  // namespace
