// A routines store on a fresh cards.db (with the cards service's tables),
// a clock the test sets and a fake task launcher that records each launch.
#pragma once

#include <date/date.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/cards_db.h"
#include "routines/store.h"
#include "support/temp_dir.h"

namespace routines_test {

using routines::Instant;

// An instant from UTC date and time parts.
inline Instant utc(date::year_month_day day, int h, int m, int s = 0, int ms = 0) {
    return Instant(date::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(m) +
                   std::chrono::seconds(s) + std::chrono::milliseconds(ms));
}

struct RoutinesFixture : ::testing::Test {
    RoutinesFixture() {
        std::filesystem::create_directories(project());
        cards_store = *cards::open_store(db());
        auto opened = routines::open(db(), services());
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().full_text());
        if (opened.ok()) store = std::move(*opened);
    }

    std::filesystem::path db() const { return tmp.path() / "cards.db"; }
    std::filesystem::path project() const { return tmp.path() / "project"; }

    routines::RunServices services() {
        routines::RunServices s;
        s.clock = [this] { return now; };
        s.toolkit = [] { return std::optional<std::string>("the toolkit"); };
        s.launch = [this](const launch::LaunchTask& task) -> pv::Result<launch::LaunchOutcome> {
            launches.push_back(task);
            if (launch_error) return pv::Error(*launch_error).context("Couldn't start the session");
            launch::LaunchOutcome out;
            out.session = "pv-session";
            out.warning = launch_warning;
            if (launch_reports_id) out.launch_id = task.options.launch_id;
            return out;
        };
        return s;
    }

    // A valid daily draft at 09:00 UTC in the project folder.
    model::Draft draft() const {
        model::Draft d;
        d.name = "Morning check";
        d.prompt = "Run the tests";
        d.cwd = project().string();
        d.kind = model::AgentKind::Claude;
        d.timezone = "UTC";
        d.cadence = "daily";
        d.hour = 9;
        d.minute = 0;
        d.preferences = "Be brief";
        return d;
    }

    // Creates a routine and gives its id.
    std::string add(const model::Draft& d, const std::string& id = "11111111-2222-4333-8444-555555555555") {
        auto made = routines::create(*store, id, d);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().full_text());
        return id;
    }

    // One value of a query on the test's own connection, as text ("" for none).
    std::string one(const std::string& sql) {
        auto [lock, d] = cards_store->lock();
        auto q = d.prepare(sql);
        if (!q.ok()) return "error: " + q.error().full_text();
        auto row = q->step();
        if (!row.ok() || !*row) return "";
        if (q->is_null(0)) return "NULL";
        return q->text(0).value_or("");
    }
    void exec(const std::string& sql) {
        auto [lock, d] = cards_store->lock();
        auto st = d.exec(sql.c_str());
        ASSERT_TRUE(st.ok()) << st.error().full_text();
    }

    // Runs of a routine as "occurrence state" lines, oldest key first.
    std::vector<std::string> runs() {
        std::vector<std::string> out;
        auto [lock, d] = cards_store->lock();
        auto q = d.prepare("SELECT occurrence, state FROM routine_runs ORDER BY occurrence");
        for (; q.ok();) {
            auto row = q->step();
            if (!row.ok() || !*row) break;
            out.push_back(*q->text(0) + " " + *q->text(1));
        }
        return out;
    }

    testing_support::TempDir tmp;
    std::shared_ptr<cards::CardStore> cards_store;
    std::unique_ptr<routines::RoutineStore> store;
    Instant now = utc(date::year{2025} / 3 / 3, 8, 0);
    std::vector<launch::LaunchTask> launches;
    std::optional<std::string> launch_error;
    std::optional<std::string> launch_warning;
    bool launch_reports_id = true;
};

}  // namespace routines_test
