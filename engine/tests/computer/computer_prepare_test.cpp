// The `computer` event and the preparation worker in this process, with the
// fake driver: the event's form, a stop that another engine's lock leaves
// unconfirmed, workers that a newer request overtook, and a computer where no
// driver can be had.
#include "computer/computer_prepare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "computer/driver_endpoint.h"
#include "computer/driver_fixture.h"
#include "computer/driver_lifetime.h"
#include "computer/gate.h"
#include "support/env_var.h"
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

// No driver can be had: turning computer use on says so in the person's
// words, with no "installing" and no download; a driver named or a download
// address set keeps the usual start and its errors.
TEST_F(ComputerPrepare, OnWithoutAnyDriver) {
    const std::string not_installed =
        R"({"message":"Cua Driver isn't installed on this computer.","status":"failed","type":"computer",)"
        R"("version":"0.36.0"})";
    const std::filesystem::path plain = world.dir() / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    std::filesystem::create_symlink(world.dir() / "gone", world.dir() / "dangling");
    struct Case {
        const char* name;
        std::optional<std::string> bin;  // PYRVANE_CUA_BIN
        std::optional<std::string> url;  // PYRVANE_CUA_URL
        std::string first_event;
    } cases[] = {
        {"none-1.1 nothing named", std::nullopt, std::nullopt, not_installed},
        {"none-1.2 empty names", "", "", not_installed},
        {"none-1.3 a folder", world.dir().string(), std::nullopt, not_installed},
        {"none-1.4 not executable", plain.string(), std::nullopt, not_installed},
        {"none-1.5 a dangling link", (world.dir() / "dangling").string(), std::nullopt, not_installed},
        {"none-1.6 an address set", std::nullopt, "http://127.0.0.1:1",
         R"({"message":null,"status":"installing","type":"computer","version":"0.36.0"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedEnv bin("PYRVANE_CUA_BIN", c.bin);
        testing_support::ScopedEnv url("PYRVANE_CUA_URL", c.url);
        const std::size_t before = events().size();
        computer::prepare_worker(computer::set_gate_active(true), true, false, writer());
        const std::vector<std::string> now = events();
        ASSERT_GT(now.size(), before);
        EXPECT_EQ(now[before], c.first_event);
        if (c.first_event == not_installed) {
            EXPECT_EQ(now.size(), before + 1);
        }
        EXPECT_FALSE(computer::slot_driver_running());
    }
    EXPECT_TRUE(world.calls().empty());
}

}  // namespace
