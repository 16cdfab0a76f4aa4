// The routine scheduler with a clock the test sets: due and missed
// occurrences, the 90 s grace, windows, the 30-day look-back, clock changes
// of two zones, busy runs, paused routines and the stored clock.
#include "routines/schedule.h"

#include <gtest/gtest.h>

#include "cards/card_store.h"
#include "routines/runs.h"
#include "routines_fixture.h"

namespace {

using namespace routines_test;
using date::year;
using namespace std::chrono_literals;

// Each call to routines::tick passes the previous tick's time as since, so every tick covers the
// span from since to t.
struct ScheduleTest : RoutinesFixture {
    // One tick at `t` after the previous one.
    void tick_at(Instant t) {
        // now moves along with the tick, so times the fixture stamps, such as the admitted column,
        // match the tick.
        now = t;
        auto st = routines::tick(*store, t, since);
        EXPECT_TRUE(st.ok()) << st.error().full_text();
        // since advances only after the tick, so the next tick starts exactly where this one
        // ended.
        since = t;
    }
    // Ticks every 15 s from `from` through `to`.
    void tick_every_15s(Instant from, Instant to) {
        // `to` is included when it falls on a 15 s step from `from`.
        for (Instant t = from; t <= to; t += 15s) tick_at(t);
    }
    std::string state_of(const std::string& key) {
        return one("SELECT state || '|' || coalesce(message,'NULL') FROM routine_runs WHERE occurrence='" +
                   key + "'");
    }
    // A routine made at `at`.
    std::string add_at(Instant at, const model::Draft& d,
                       const std::string& id = "11111111-2222-4333-8444-555555555555") {
        // now is set first, so the routine's change time is `at`. Occurrences before a routine's
        // last change are never recorded.
        now = at;
        return add(d, id);
    }

    // The default previous tick is 08:00 UTC on 2025-03-03, before the 09:00 run.
    Instant since = utc(year{2025} / 3 / 3, 8, 0);
};

const std::string kMissed = "missed|" + std::string(routines::kMissedText);
const std::string kNoSuchTime = "missed|" + std::string(routines::kNoSuchTimeText);

// Ticks fall at 7 s past each quarter minute. The 09:00 occurrence is admitted at the first tick
// at or after it, 09:00:07, and that tick's time in milliseconds becomes the admitted value.
TEST_F(ScheduleTest, DailyRunsAtTheFirstTickAtOrAfterItsTime) {
    add_at(utc(year{2025} / 3 / 3, 8, 0), draft());
    tick_every_15s(utc(year{2025} / 3 / 3, 8, 59, 7), utc(year{2025} / 3 / 3, 9, 0, 7));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(state_of("2025-03-03 09:00"), "running|NULL");
    EXPECT_EQ(one("SELECT admitted FROM routine_runs"),
              std::to_string(routines::to_millis(utc(year{2025} / 3 / 3, 9, 0, 7))));
    // The run id is a fresh lower-case UUID that the launch shares.
    const std::string run = one("SELECT id FROM routine_runs");
    EXPECT_TRUE(cards::is_canonical_uuid(run)) << run;
    EXPECT_EQ(launches[0].options.launch_id, run);
    // Later ticks of the day add nothing.
    tick_every_15s(utc(year{2025} / 3 / 3, 9, 0, 22), utc(year{2025} / 3 / 3, 9, 5));
    EXPECT_EQ(launches.size(), 1u);
}

struct GraceRow {
    const char* name;
    Instant since, now;
    std::string want;  // the 09:00 run's state|message, "" for none
};

// The 09:00 occurrence counts in a tick when since < 09:00 <= now. It is launched when it is under
// 91 s old and missed from 91 s on. A clock set back (now before since) counts nothing.
TEST_F(ScheduleTest, GraceAndWindowEdges) {
    const Instant nine = utc(year{2025} / 3 / 3, 9, 0);
    const GraceRow kRows[] = {
        {"grace-1 90.9 s old: launched", nine - 1s, nine + 90s + 900ms, "running|NULL"},
        {"grace-2 91 s old: missed", nine - 1s, nine + 91s, kMissed},
        {"grace-3 equal to the previous tick: not again", nine, nine + 10s, ""},
        {"grace-4 equal to now: due", nine - 10s, nine, "running|NULL"},
        {"grace-5 clock set back: nothing", nine + 60s, nine + 10s, ""},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        exec("DELETE FROM routine_runs");
        exec("DELETE FROM routines");
        exec("DELETE FROM routine_creations");
        // The routine is made the day before, so 09:00 comes after its last change.
        add_at(utc(year{2025} / 3 / 2, 12, 0), draft());
        since = row.since;
        tick_at(row.now);
        EXPECT_EQ(state_of("2025-03-03 09:00"), row.want);
    }
}

// The 08:00–09:06 span contains 09:00, but the routine was saved at 09:05, so that day's
// occurrence is not counted; the first run is the next morning.
TEST_F(ScheduleTest, SavedAfterItsTimeStartsTomorrow) {
    add_at(utc(year{2025} / 3 / 3, 9, 5), draft());
    since = utc(year{2025} / 3 / 3, 8, 0);  // the previous tick was before 09:00
    tick_at(utc(year{2025} / 3 / 3, 9, 6));
    EXPECT_TRUE(runs().empty());
    tick_at(utc(year{2025} / 3 / 4, 9, 0, 5));
    EXPECT_EQ(runs(), std::vector<std::string>{"2025-03-04 09:00 running"});
}

// The expected rows begin at 2025-01-16, thirty calendar days before the tick's date 2025-02-15,
// which gives 31 daily rows. Each is older than the grace, so each is missed and none is launched.
TEST_F(ScheduleTest, FortyFiveDaysStoppedLooksBackThirtyDays) {
    add_at(utc(year{2025} / 1 / 1, 0, 0), draft());
    since = utc(year{2025} / 1 / 1, 0, 0);
    const Instant back = utc(year{2025} / 2 / 15, 12, 0);  // 45 days later, after 09:00
    tick_at(back);
    const auto all = runs();
    ASSERT_EQ(all.size(), 31u);  // 2025-01-16 .. 2025-02-15
    EXPECT_EQ(all.front(), "2025-01-16 09:00 missed");
    EXPECT_EQ(all.back(), "2025-02-15 09:00 missed");
    EXPECT_EQ(state_of("2025-02-15 09:00"), kMissed);
    EXPECT_TRUE(launches.empty());

    // Only occurrences after the last change: a routine enabled 10 days ago.
    exec("DELETE FROM routine_runs");
    // Pausing takes the revision to 2, and enabling at 2025-02-05 10:00 moves the change time past
    // that day's 09:00. The rows that count run from 02-06 through 02-15, which makes 10.
    ASSERT_TRUE(routines::change(*store, "11111111-2222-4333-8444-555555555555", 1, "pause").ok());
    now = utc(year{2025} / 2 / 5, 10, 0);
    ASSERT_TRUE(routines::change(*store, "11111111-2222-4333-8444-555555555555", 2, "enable").ok());
    since = utc(year{2025} / 1 / 1, 0, 0);
    tick_at(back);
    const auto later = runs();
    ASSERT_EQ(later.size(), 10u);  // 2025-02-06 .. 2025-02-15
    EXPECT_EQ(later.front(), "2025-02-06 09:00 missed");
}

// 2025-03-03 and 03-10 are Mondays, so weekday 0 gives Mondays here. Weekdays means Monday to
// Friday at 10:00, and the Sunday tick on the 16th adds nothing beyond Friday the 14th.
TEST_F(ScheduleTest, WeeklyAndWeekdays) {
    auto weekly = draft();
    weekly.cadence = "weekly";
    weekly.weekday = 0;
    auto weekdays = draft();
    weekdays.cadence = "weekdays";
    weekdays.hour = 10;
    add_at(utc(year{2025} / 3 / 1, 0, 0), weekly, "11111111-2222-4333-8444-555555555555");
    add_at(utc(year{2025} / 3 / 1, 0, 0), weekdays, "22222222-2222-4333-8444-555555555555");
    since = utc(year{2025} / 3 / 1, 0, 0);     // a Saturday
    tick_at(utc(year{2025} / 3 / 16, 23, 0));  // a Sunday, two weeks on
    // The expected list is in occurrence-key order, which interleaves the two routines on shared
    // days.
    EXPECT_EQ(runs(), (std::vector<std::string>{
                          "2025-03-03 09:00 missed", "2025-03-03 10:00 missed", "2025-03-04 10:00 missed",
                          "2025-03-05 10:00 missed", "2025-03-06 10:00 missed", "2025-03-07 10:00 missed",
                          "2025-03-10 09:00 missed", "2025-03-10 10:00 missed", "2025-03-11 10:00 missed",
                          "2025-03-12 10:00 missed", "2025-03-13 10:00 missed", "2025-03-14 10:00 missed"}));
}

struct GapRow {
    const char* name;
    const char* zone;
    unsigned hour, minute;
    const char* key;
    Instant before;  // a tick while the local clock is still before the skipped time
    Instant after;   // the first tick after the jump
};

// A local time inside a spring-forward gap never happens. When the jump passes it, the occurrence
// is recorded once as missed with the no-such-time text and is never launched.
TEST_F(ScheduleTest, ASkippedLocalTimeIsRecordedOnceThePassedTime) {
    const GapRow kRows[] = {
        // Berlin jumps 02:00 CET (01:00 UTC) -> 03:00 CEST.
        {"gap-1 Berlin", "Europe/Berlin", 2, 30, "2025-03-30 02:30", utc(year{2025} / 3 / 30, 0, 59, 50),
         utc(year{2025} / 3 / 30, 1, 0, 5)},
        // New York jumps 02:00 EST (07:00 UTC) -> 03:00 EDT.
        {"gap-2 New York", "America/New_York", 2, 15, "2025-03-09 02:15", utc(year{2025} / 3 / 9, 6, 59, 50),
         utc(year{2025} / 3 / 9, 7, 0, 5)},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        exec("DELETE FROM routine_runs");
        exec("DELETE FROM routines");
        exec("DELETE FROM routine_creations");
        auto d = draft();
        d.timezone = row.zone;
        d.hour = row.hour;
        d.minute = row.minute;
        // The routine is made a day early, so the gap date comes after its last change.
        add_at(row.before - 24h, d);
        since = row.before - 15s;
        tick_at(row.before);
        EXPECT_EQ(state_of(row.key), "");
        tick_at(row.after);
        EXPECT_EQ(state_of(row.key), kNoSuchTime);
        tick_at(row.after + 15s);
        EXPECT_EQ(runs().size(), 1u);
        EXPECT_TRUE(launches.empty());

        // Made later on the same day: recorded all the same.
        exec("DELETE FROM routine_runs");
        exec("DELETE FROM routines");
        exec("DELETE FROM routine_creations");
        // A routine saved after its time usually starts the next day, but a routine made 5 h after
        // the jump still gets that day's gap recorded.
        add_at(row.after + 5h, d);
        since = row.after + 5h;
        tick_at(row.after + 5h + 15s);
        EXPECT_EQ(state_of(row.key), kNoSuchTime);
    }
}

struct RepeatRow {
    const char* name;
    const char* zone;
    unsigned hour, minute;
    const char* key;
    Instant first, second;  // the two passages of the local time
};

// A local time in a fall-back hour happens twice. Berlin's 02:30 falls at 00:30 and 01:30 UTC, New
// York's 01:30 at 05:30 and 06:30 UTC, and only the first passage launches.
TEST_F(ScheduleTest, ARepeatedLocalTimeRunsOnceAtTheFirst) {
    const RepeatRow kRows[] = {
        {"repeat-1 Berlin", "Europe/Berlin", 2, 30, "2025-10-26 02:30", utc(year{2025} / 10 / 26, 0, 30),
         utc(year{2025} / 10 / 26, 1, 30)},
        {"repeat-2 New York", "America/New_York", 1, 30, "2025-11-02 01:30", utc(year{2025} / 11 / 2, 5, 30),
         utc(year{2025} / 11 / 2, 6, 30)},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        exec("DELETE FROM routine_runs");
        exec("DELETE FROM routines");
        exec("DELETE FROM routine_creations");
        launches.clear();
        auto d = draft();
        d.timezone = row.zone;
        d.hour = row.hour;
        d.minute = row.minute;
        add_at(row.first - 24h, d);
        since = row.first - 10s;
        tick_at(row.first + 5s);
        EXPECT_EQ(state_of(row.key), "running|NULL");
        ASSERT_TRUE(routines::reconcile_runs(*store).ok());
        // Both passages give the same local key text, so the second passage finds the row the
        // first one made.
        tick_every_15s(row.second - 30s, row.second + 30s);
        EXPECT_EQ(runs().size(), 1u);
        EXPECT_EQ(launches.size(), 1u);
    }
}

// The first run's launch is made to look watched and unended, so it stays running. The next day's
// due occurrence is skipped with the busy text, and so is an occurrence missed during a later gap.
TEST_F(ScheduleTest, BusyRunsMakeLaterOccurrencesSkipped) {
    add_at(utc(year{2025} / 3 / 2, 12, 0), draft());
    since = utc(year{2025} / 3 / 3, 8, 59);
    tick_at(utc(year{2025} / 3 / 3, 9, 0, 5));
    // The first run has a watched, unended launch: it stays running.
    exec(
        "INSERT INTO launches(id,key,kind,cwd,title,agent,created) SELECT id,x'00','claude','/w','t','a',1 "
        "FROM routine_runs");
    since = utc(year{2025} / 3 / 4, 8, 59);
    tick_at(utc(year{2025} / 3 / 4, 9, 0, 5));
    EXPECT_EQ(state_of("2025-03-04 09:00"), "skipped|" + std::string(routines::kBusyText));
    // Missed while busy is skipped, too.
    since = utc(year{2025} / 3 / 5, 8, 0);
    tick_at(utc(year{2025} / 3 / 5, 12, 0));
    EXPECT_EQ(state_of("2025-03-05 09:00"), "skipped|" + std::string(routines::kBusyText));
    EXPECT_EQ(launches.size(), 1u);
}

// Enabling at 03-05 12:00 becomes the change time. The tick's span from 03-03 covers the 03-04 and
// 03-05 runs, but both come before enabling, so none is recorded.
TEST_F(ScheduleTest, PausedRoutinesGetNoRunsAndEnablingStartsAfresh) {
    const std::string id = add_at(utc(year{2025} / 3 / 2, 12, 0), draft());
    ASSERT_TRUE(routines::change(*store, id, 1, "pause").ok());
    since = utc(year{2025} / 3 / 3, 8, 59);
    tick_at(utc(year{2025} / 3 / 3, 9, 0, 5));
    EXPECT_TRUE(runs().empty());
    now = utc(year{2025} / 3 / 5, 12, 0);
    ASSERT_TRUE(routines::change(*store, id, 2, "enable").ok());
    since = utc(year{2025} / 3 / 3, 9, 0, 5);  // the engine was stopped meanwhile
    tick_at(utc(year{2025} / 3 / 5, 12, 0, 15));
    EXPECT_TRUE(runs().empty());
}

TEST_F(ScheduleTest, TheStoredClock) {
    // Before any tick there is no stored time.
    EXPECT_FALSE(routines::read_tick(*store).has_value());
    add_at(utc(year{2025} / 3 / 2, 12, 0), draft());
    // The stored time keeps milliseconds, so the extra 400 µs is missing from what read_tick
    // returns.
    tick_at(utc(year{2025} / 3 / 3, 9, 0, 5, 250) + 400us);
    EXPECT_EQ(routines::read_tick(*store), utc(year{2025} / 3 / 3, 9, 0, 5, 250));
    // A failed tick does not store its time.
    exec("ALTER TABLE launches RENAME TO launches_gone");
    auto failed = routines::tick(*store, utc(year{2025} / 3 / 3, 9, 1), since);
    EXPECT_FALSE(failed.ok());
    exec("ALTER TABLE launches_gone RENAME TO launches");
    EXPECT_EQ(routines::read_tick(*store), utc(year{2025} / 3 / 3, 9, 0, 5, 250));
}

TEST_F(ScheduleTest, AnUnreadableStoredDraftDoesNotStopTheOthers) {
    add_at(utc(year{2025} / 3 / 2, 12, 0), draft());
    // A routine row whose draft is 'not json' does not stop the good routine from being admitted,
    // and the tick time is still stored.
    exec("INSERT INTO routines VALUES('broken',1,'not json',1,9999999999999)");
    since = utc(year{2025} / 3 / 3, 8, 59);
    tick_at(utc(year{2025} / 3 / 3, 9, 0, 5));
    EXPECT_EQ(state_of("2025-03-03 09:00"), "running|NULL");
    EXPECT_EQ(routines::read_tick(*store), utc(year{2025} / 3 / 3, 9, 0, 5));
}

// The key is the local date and time, zero-padded as "YYYY-MM-DD HH:MM", with no zone in it.
TEST(RoutineKeys, OccurrenceKey) {
    EXPECT_EQ(routines::occurrence_key(date::local_days(year{2025} / 3 / 30), 2, 30), "2025-03-30 02:30");
    EXPECT_EQ(routines::occurrence_key(date::local_days(year{2025} / 1 / 5), 0, 0), "2025-01-05 00:00");
}

}  // namespace
