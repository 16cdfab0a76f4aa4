// The control worker on its own, with the fake driver: operation ids checked
// before the database, a stop with the cards off, the worker without a
// database, and the two failures that must not leave a driver serving (a
// pause whose cards cannot be cancelled, a continue whose hold cannot be
// cleared); and without any driver to be had, the continue that brings app
// access back with computer use off, and a stored hold that reads as held.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "cards/card_store.h"
#include "computer/driver_fixture.h"
#include "computer/driver_install.h"
#include "computer/driver_lifetime.h"
#include "computer/driver_start.h"
#include "computer/driver_status.h"
#include "computer/gate.h"
#include "control/control.h"
#include "control/hold_db.h"
#include "control/operation_id.h"
#include "support/env_var.h"

namespace {

namespace fs = std::filesystem;
using driver_test::DriverWorld;

struct Events {
    std::mutex mu;
    std::vector<pv::json::Sorted> lines;
    computer::EventWriter writer() {
        return [this](const runtime::EngineEvent& e) {
            std::lock_guard lock(mu);
            lines.push_back(e);
        };
    }
    pv::json::Sorted last() {
        std::lock_guard lock(mu);
        return lines.empty() ? pv::json::Sorted() : lines.back();
    }
};

class ControlWorker : public ::testing::Test {
protected:
    ControlWorker() { fs::create_directories(world.dir() / "run"); }

    void TearDown() override {
        computer::stop_driver_at_exit();
        // The gate back to off and not held, for the next test of this process.
        computer::finish_resume(computer::begin_resume());
        computer::set_gate_active(false);
    }

    cards::Db hold_db() {
        pv::Result<cards::Db> db = control::open_hold_db(world.support());
        EXPECT_TRUE(db.ok()) << db.error().full_text();
        return std::move(db).value();
    }

    // This engine's driver, serving.
    void start_driver() {
        pv::Result<computer::DriverStart> started =
            computer::ensure_driver(computer::set_gate_active(true), false);
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        ASSERT_TRUE(computer::driver_serving());
    }

    bool driver_was_stopped() const {
        const std::vector<std::string> calls = world.calls();
        return std::any_of(calls.begin(), calls.end(), [](const std::string& c) {
            return c.rfind("stop ", 0) == 0 || c.rfind("revoke ", 0) == 0;
        });
    }

    DriverWorld world;
    Events events;
};

TEST(OperationId, TheUuidFormsAreAcceptedAndOthersRefused) {
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567e89b12d3a456426614174000", true},
        {"{123e4567-e89b-12d3-a456-426614174000}", true},
        {"{123e4567e89b12d3a456426614174000}", true},
        {"urn:uuid:123e4567-e89b-12d3-a456-426614174000", true},
        {"URN:UUID:123e4567-e89b-12d3-a456-426614174000", true},
        {"", false},
        {"shell-7", false},
        {"123e4567-e89b-12d3-a456-4266141740001", false},  // 37 characters
        {"123e4567-e89b-12d3-a456-42661417400g", false},   // not hex
        {"123e4567+e89b-12d3-a456-426614174000", false},
        {"123e4567-e89b-12d3-a456-426614174000}", false},
        {"{123e4567-e89b-12d3-a456-426614174000", false},
        {"urn:uuid:123e4567e89b12d3a456426614174000", false},
        {"123e4567e89b12d3a45642661417400", false},  // 31 digits
    };
    for (const Case& c : cases) EXPECT_EQ(control::check_operation_id(c.id).ok(), c.ok) << c.id;
}

// A bad id is answered without touching the database: a closed connection
// would fail any statement.
TEST_F(ControlWorker, ABadIdFailsBeforeTheDatabase) {
    cards::Db closed;
    control::ControlWorld cw{events.writer(), {}, nullptr};
    control::handle(closed, {"shell-7", "pause", std::nullopt, std::nullopt}, cw);
    pv::json::Sorted result = events.last();
    EXPECT_EQ(result["type"], "controlResult");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"].get<std::string>().rfind("Invalid control operation id: ", 0), 0u) << result;
    EXPECT_FALSE(computer::app_access_held());

    // A good id does reach it (and fails there).
    control::handle(closed, {"123e4567-e89b-12d3-a456-426614174000", "pause", std::nullopt, std::nullopt},
                    cw);
    EXPECT_EQ(events.last()["message"], "no database connection");
}

TEST_F(ControlWorker, StopWithTheCardsOffPausesThenRefuses) {
    cards::Db db = hold_db();
    control::ControlWorld cw{events.writer(), {}, nullptr};
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174001", "stop", std::string("L1"), std::nullopt},
                    cw);
    pv::json::Sorted result = events.last();
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"], "Cards are unavailable; cannot verify the session");
    EXPECT_TRUE(computer::app_access_held());
    EXPECT_EQ(control::read_held(db).value(), true);
    EXPECT_FALSE(control::find_receipt(db, "123e4567-e89b-12d3-a456-426614174001").value().has_value());
}

TEST_F(ControlWorker, WithoutADatabaseItHoldsAndReportsOnce) {
    auto [tx, rx] = runtime::make_channel<model::ControlCommand>(16);
    control::run_worker(std::move(rx), pv::Error("opening cards.db").context("x"),
                        {events.writer(), {}, nullptr});
    ASSERT_EQ(events.lines.size(), 1u);
    EXPECT_EQ(events.lines[0].dump(),
              R"({"held":true,"message":"Control unavailable: x: opening cards.db","type":"computerHold"})");
    EXPECT_TRUE(computer::app_access_held());
}

// The cards cannot be cancelled: the pause still ends the driver, then
// reports the cards' error.
TEST_F(ControlWorker, APauseWhoseCardsFailStillStopsTheDriver) {
    start_driver();
    pv::Result<std::shared_ptr<cards::CardStore>> store = cards::open_store(world.dir() / "store.db");
    ASSERT_TRUE(store.ok()) << store.error().full_text();
    {
        auto [lock, db] = (*store)->lock();
        ASSERT_TRUE(db.exec("DROP TABLE cards;").ok());
    }
    cards::Db db = hold_db();
    control::ControlWorld cw{events.writer(), {}, *store};
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174002", "pause", std::nullopt, std::nullopt}, cw);
    pv::json::Sorted result = events.last();
    EXPECT_EQ(result["ok"], false);
    EXPECT_NE(result["message"].get<std::string>().find("no such table: cards"), std::string::npos) << result;
    EXPECT_FALSE(computer::driver_serving());
    EXPECT_TRUE(driver_was_stopped());
    EXPECT_TRUE(computer::app_access_held());
}

// The hold cannot be cleared: the continue pauses again and ends the driver
// it started, so no driver serves while the stored hold says paused.
TEST_F(ControlWorker, AContinueWhoseHoldCannotBeClearedEndsItsDriver) {
    cards::Db db = hold_db();
    ASSERT_TRUE(control::set_held(db).ok());
    ASSERT_TRUE(db.exec("CREATE TRIGGER keep_hold BEFORE UPDATE ON computer_hold WHEN NEW.held=0 "
                        "BEGIN SELECT RAISE(ABORT,'the hold stays'); END;")
                    .ok());
    computer::pause_and_drain();
    control::ControlWorld cw{events.writer(), {}, nullptr};
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174003", "continue", std::nullopt, std::nullopt}, cw);
    pv::json::Sorted result = events.last();
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"], "the hold stays");
    const std::vector<std::string> calls = world.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("serve ", 0) == 0; }));
    EXPECT_TRUE(driver_was_stopped());
    EXPECT_FALSE(computer::driver_serving());
    EXPECT_TRUE(computer::app_access_held());
    EXPECT_EQ(control::read_held(db).value(), true);
}

// No driver can be had here: the continue clears the hold, finishes the
// gate's resume and says computer use stays off; nothing is started.
TEST_F(ControlWorker, AContinueWithoutADriverBringsAppAccessBack) {
    testing_support::ScopedEnv no_program("PYRVANE_CUA_BIN", std::nullopt);
    ASSERT_TRUE(computer::no_driver_can_be_had());
    cards::Db db = hold_db();
    control::ControlWorld cw{events.writer(), {}, nullptr};
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174004", "pause", std::nullopt, std::nullopt}, cw);
    ASSERT_EQ(events.last()["ok"], true) << events.last();
    ASSERT_TRUE(computer::app_access_held());
    events.lines.clear();

    control::handle(db, {"123e4567-e89b-12d3-a456-426614174005", "continue", std::nullopt, std::nullopt}, cw);
    const std::string message(control::kContinuedWithoutDriverText);
    ASSERT_EQ(events.lines.size(), 3u);
    EXPECT_EQ(events.lines[0], computer::status_event("off", message));
    EXPECT_EQ(events.lines[1].dump(),
              pv::json::Sorted({{"type", "computerHold"}, {"held", false}, {"message", message}}).dump());
    EXPECT_EQ(events.lines[2]["ok"], true);
    EXPECT_EQ(events.lines[2]["message"], message);
    EXPECT_FALSE(computer::app_access_held());
    EXPECT_EQ(control::read_held(db).value(), false);
    EXPECT_FALSE(computer::driver_serving());
    const std::vector<std::string> calls = world.calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("serve ", 0) == 0; }));
}

// A continue sent while the desktop's computer-use switch is off: where no
// driver can be had app access comes back; where one could, the hold stays
// and no driver is started.
TEST_F(ControlWorker, AContinueWithComputerUseOffStartsNoDriver) {
    cards::Db db = hold_db();
    control::ControlWorld cw{events.writer(), {}, nullptr};
    {
        testing_support::ScopedEnv no_program("PYRVANE_CUA_BIN", std::nullopt);
        ASSERT_TRUE(computer::no_driver_can_be_had());
        ASSERT_TRUE(control::set_held(db).ok());
        computer::pause_and_drain();
        control::handle(db, {"123e4567-e89b-12d3-a456-426614174007", "continue", std::nullopt, false}, cw);
        EXPECT_EQ(events.last()["ok"], true) << events.last();
        EXPECT_EQ(events.last()["message"], std::string(control::kContinuedWithoutDriverText));
        EXPECT_FALSE(computer::app_access_held());
    }
    ASSERT_FALSE(computer::no_driver_can_be_had());
    ASSERT_TRUE(control::set_held(db).ok());
    computer::pause_and_drain();
    events.lines.clear();
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174008", "continue", std::nullopt, false}, cw);
    EXPECT_EQ(events.last()["ok"], false);
    EXPECT_EQ(events.last()["message"], std::string(control::kAppAccessOffText));
    EXPECT_TRUE(computer::app_access_held());
    EXPECT_EQ(control::read_held(db).value(), true);
    const std::vector<std::string> calls = world.calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("serve ", 0) == 0; }));
}

// A switch-off that overtakes a continue without a driver: the hold was
// cleared by then, so it is stored again and the continue is superseded.
TEST_F(ControlWorker, AContinueWithoutADriverOvertakenStaysHeld) {
    testing_support::ScopedEnv no_program("PYRVANE_CUA_BIN", std::nullopt);
    cards::Db db = hold_db();
    ASSERT_TRUE(control::set_held(db).ok());
    computer::pause_and_drain();
    // The desktop switches computer use off as the hold is cleared.
    const auto switch_off = [](sqlite3_context* context, int, sqlite3_value**) {
        (void)computer::set_gate_active(false);
        sqlite3_result_null(context);
    };
    ASSERT_EQ(sqlite3_create_function(db.handle(), "switch_off", 0, SQLITE_UTF8, nullptr, switch_off, nullptr,
                                      nullptr),
              SQLITE_OK);
    ASSERT_TRUE(db.exec("CREATE TEMP TRIGGER overtake AFTER UPDATE ON computer_hold WHEN NEW.held=0 "
                        "BEGIN SELECT switch_off(); END;")
                    .ok());
    control::ControlWorld cw{events.writer(), {}, nullptr};
    control::handle(db, {"123e4567-e89b-12d3-a456-426614174006", "continue", std::nullopt, std::nullopt}, cw);
    pv::json::Sorted result = events.last();
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"], std::string(control::kSupersededText));
    EXPECT_TRUE(computer::app_access_held());
    ASSERT_TRUE(db.exec("DROP TRIGGER overtake;").ok());
    EXPECT_EQ(control::read_held(db).value(), true);
    for (const pv::json::Sorted& e : events.lines) EXPECT_NE(e["type"], "computer") << e;
}

// The stored hold: no row is not held, 0 is not held, any other value is.
TEST_F(ControlWorker, TheStoredHoldReadsAsHeldUnlessZero) {
    cards::Db db = hold_db();
    EXPECT_EQ(control::read_held(db).value(), false);
    struct Case {
        const char* value;
        bool held;
    } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"-1", true}, {"'yes'", true}, {"0.5", true}};
    for (const Case& c : cases) {
        const std::string upsert = std::string("INSERT INTO computer_hold VALUES(1,") + c.value +
                                   ") ON CONFLICT(id) DO UPDATE SET held=excluded.held;";
        ASSERT_TRUE(db.exec(upsert.c_str()).ok());
        EXPECT_EQ(control::read_held(db).value(), c.held) << c.value;
    }
}

}  // namespace
