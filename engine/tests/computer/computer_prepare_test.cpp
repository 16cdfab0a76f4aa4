// The `computer` event and the preparation worker in this process, with the
// fake driver: the event's form, a stop that another engine's lock leaves
// unconfirmed, and workers that a newer request overtook.
#include "computer/computer_prepare.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "computer/driver_endpoint.h"
#include "computer/driver_fixture.h"
#include "computer/driver_lifetime.h"
#include "computer/gate.h"
#include "support/live_process.h"

namespace {

using namespace std::chrono_literals;

class ComputerPrepare : public ::testing::Test {
protected:
    ComputerPrepare() { std::filesystem::create_directories(world.dir() / "run"); }

    void TearDown() override {
        computer::stop_driver_at_exit();
        computer::set_gate_active(false);
    }

    computer::EventWriter writer() {
        return [this](const runtime::EngineEvent& e) {
            std::lock_guard<std::mutex> lock(mu_);
            events_.push_back(pv::json::compact(e));
        };
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mu_);
        return events_;
    }

    driver_test::DriverWorld world;

private:
    std::mutex mu_;
    std::vector<std::string> events_;
};

TEST_F(ComputerPrepare, TheEvent) {
    struct Row {
        const char* name;
        const char* status;
        std::optional<std::string> message;
        const char* line;
    };
    const Row rows[] = {
        {"event-1.1 no message", "ready", std::nullopt,
         R"({"message":null,"status":"ready","type":"computer","version":"0.36.0"})"},
        {"event-1.2 a message", "failed", "it broke",
         R"({"message":"it broke","status":"failed","type":"computer","version":"0.36.0"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::json::compact(computer::status_event(row.status, row.message)), row.line);
    }
    // A manifest that does not read: the version is empty.
    testing_support::ScopedEnv manifest("PYRVANE_CUA_MANIFEST", (world.dir() / "missing.json").string());
    EXPECT_EQ(pv::json::compact(computer::status_event("off", std::nullopt)),
              R"({"message":null,"status":"off","type":"computer","version":""})");
}

// Another engine of the same user holds the driver: switching off cannot
// confirm the stop, and says so.
TEST_F(ComputerPrepare, OffWhileAnotherEngineHoldsTheDriver) {
    ASSERT_TRUE(pv::make_dirs(world.support()).ok());
    testing_support::LiveProcess holder({PV_LOCK_HOLDER_BIN, computer::driver_lock_path().string()});
    ASSERT_EQ(holder.read_line(testing_support::LiveProcess::out, 10s), "locked");
    const std::uint64_t generation = computer::set_gate_active(false);
    computer::prepare_worker(generation, false, false, writer());
    EXPECT_EQ(events(),
              std::vector<std::string>{
                  R"({"message":"App-access stopping is unconfirmed: Another engine owns app access; )"
                  R"(stopping is unconfirmed","status":"failed","type":"computer","version":"0.36.0"})"});
    holder.close_input();
    EXPECT_EQ(holder.wait_exit(10s), 0);
}

// Workers whose request was overtaken write nothing, whatever they did.
TEST_F(ComputerPrepare, OvertakenWorkersStaySilent) {
    const std::uint64_t on = computer::set_gate_active(true);
    const std::uint64_t off = computer::set_gate_active(false);
    computer::prepare_worker(on, true, false, writer());
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(computer::slot_driver_running());
    computer::set_gate_active(true);
    computer::prepare_worker(off, false, false, writer());
    EXPECT_TRUE(events().empty());

    // The current one reports.
    const std::uint64_t current = computer::set_gate_active(true);
    computer::prepare_worker(current, true, false, writer());
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"({"message":null,"status":"installing","type":"computer","version":"0.36.0"})",
                            R"({"message":null,"status":"ready","type":"computer","version":"0.36.0"})"}));
}

}  // namespace
