// The routine draft check, its stored text and the occurrence rule.
#include "routines/draft_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "routines/store.h"
#include "support/temp_dir.h"

namespace {

using model::Draft;
using routines::Instant;
using namespace std::chrono_literals;

// Turns a UTC calendar day plus hour and minute into an Instant. The occurrence rows compare
// against these.
Instant utc(date::year_month_day day, int h, int m) {
    return Instant(date::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(m));
}

// edit changes a copy of the valid base draft. validate_draft must then pass, or fail with exactly
// want as its full text.
struct CheckRow {
    const char* name;
    std::function<void(Draft&)> edit;
    std::string_view want;  // empty: passes
};

// Row draft-1.1 shows that base passes on its own. Rows that break two rules at once (3.2, 4.3,
// 6.4, 9.6) show which check runs first, because only the first error is reported.
TEST(RoutineDraftCheck, RulesInOrder) {
    testing_support::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "app");
    const std::string file = tmp.write("file.txt", "x").string();
    Draft base;
    base.name = "Nightly";
    base.prompt = "Check the build";
    base.cwd = (tmp.path() / "app").string();
    base.timezone = "America/Los_Angeles";
    base.cadence = "daily";
    base.hour = 23;
    base.minute = 59;
    base.weekday = 6;

    // Used with "é", which is two bytes in UTF-8. So 120 copies are 240 bytes yet pass, which
    // shows the name limit counts letters, not bytes.
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Not static: rows use the test's folder.
    const CheckRow kRows[] = {
        {"draft-1.1 valid", [](Draft&) {}, ""},
        {"draft-1.2 name of 120 letters, non-ASCII", [&](Draft& d) { d.name = repeat("é", 120); }, ""},
        {"draft-1.3 name of 121 letters", [&](Draft& d) { d.name = repeat("é", 121); }, routines::kNameText},
        {"draft-1.4 name with a tab passes", [](Draft& d) { d.name = "a\tb"; }, ""},
        {"draft-1.5 name with DEL", [](Draft& d) { d.name = "a\x7f"; }, routines::kNameText},
        {"draft-1.6 name with a C1 control", [](Draft& d) { d.name = "a\xc2\x85"; }, routines::kNameText},
        {"draft-2.1 task with tabs and line feeds", [](Draft& d) { d.prompt = "a\tb\nc"; }, ""},
        {"draft-2.2 task with CR LF", [](Draft& d) { d.prompt = "a\r\nb"; }, routines::kTaskText},
        {"draft-2.3 task of 8001 letters", [&](Draft& d) { d.prompt = std::string(8001, 'x'); },
         routines::kTaskText},
        {"draft-3.1 preferences of 4001 letters", [&](Draft& d) { d.preferences = std::string(4001, 'x'); },
         routines::kPreferencesText},
        {"draft-3.2 preferences before blankness",
         [](Draft& d) {
             // A name of only a space would fail the blankness rule, but the preferences error is
             // the one reported.
             d.name = " ";
             d.preferences = "\x01";
         },
         routines::kPreferencesText},
        {"draft-4.1 name of spaces only", [](Draft& d) { d.name = "   "; }, routines::kBlankText},
        {"draft-4.2 task of no-break and ideographic spaces",
         [](Draft& d) { d.prompt = "\xc2\xa0\xe3\x80\x80"; }, routines::kBlankText},
        {"draft-4.3 long name and missing folder: the name only",
         [&](Draft& d) {
             // 121 ASCII letters are one over the name limit. The missing folder would also fail,
             // but only the name error comes back.
             d.name = std::string(121, 'n');
             d.cwd = "/nowhere/at/all";
         },
         routines::kNameText},
        {"draft-5.1 relative folder", [](Draft& d) { d.cwd = "app"; }, routines::kFolderText},
        {"draft-5.2 a file", [&](Draft& d) { d.cwd = file; }, routines::kFolderText},
        {"draft-5.3 missing folder", [](Draft& d) { d.cwd = "/nowhere/at/all"; }, routines::kFolderText},
        {"draft-5.4 empty folder text", [](Draft& d) { d.cwd = ""; }, routines::kFolderText},
        {"draft-6.1 hour 24", [](Draft& d) { d.hour = 24; }, routines::kTimeText},
        {"draft-6.2 minute 60", [](Draft& d) { d.minute = 60; }, routines::kTimeText},
        {"draft-6.3 daily with weekday 7", [](Draft& d) { d.weekday = 7; }, routines::kTimeText},
        {"draft-6.4 time before cadence",
         [](Draft& d) {
             // Hour 99 and an unknown cadence both fail, and the time error is the one returned.
             d.hour = 99;
             d.cadence = "x";
         },
         routines::kTimeText},
        {"draft-7.1 Daily", [](Draft& d) { d.cadence = "Daily"; }, routines::kCadenceText},
        {"draft-7.2 weekdays", [](Draft& d) { d.cadence = "weekdays"; }, ""},
        {"draft-7.3 weekly", [](Draft& d) { d.cadence = "weekly"; }, ""},
        {"draft-8.1 gemini", [](Draft& d) { d.kind = model::AgentKind::Gemini; }, routines::kKindText},
        {"draft-8.2 codex without a model", [](Draft& d) { d.kind = model::AgentKind::Codex; }, ""},
        {"draft-8.3 the maker's harness", [](Draft& d) { d.kind = model::AgentKind::Vesmark; }, ""},
        {"draft-9.1 codex with an empty model",
         [](Draft& d) {
             // Row 8.2 passes for Codex with the model left unset. Here the model is set to empty
             // text, which is refused, so an empty model is not treated as no model.
             d.kind = model::AgentKind::Codex;
             d.model = "";
         },
         routines::kModelText},
        {"draft-9.2 model starting with -", [](Draft& d) { d.model = "-x"; }, routines::kModelText},
        {"draft-9.3 model of 121 bytes", [](Draft& d) { d.model = std::string(121, 'm'); },
         routines::kModelText},
        {"draft-9.4 model with a blank", [](Draft& d) { d.model = "gpt 5"; }, routines::kModelText},
        {"draft-9.5 model with every allowed mark", [](Draft& d) { d.model = "a._:/[]~@+-z"; }, ""},
        {"draft-9.6 model before zone",
         [](Draft& d) {
             // The empty model and the bad zone both fail, and the model error is reported first.
             d.model = "";
             d.timezone = "x";
         },
         routines::kModelText},
        {"draft-10.1 zone in other letter case", [](Draft& d) { d.timezone = "america/los_angeles"; },
         routines::kZoneText},
        {"draft-10.2 UTC", [](Draft& d) { d.timezone = "UTC"; }, ""},
        {"draft-10.3 a backward name of the database", [](Draft& d) { d.timezone = "US/Pacific"; }, ""},
        {"draft-10.4 the system's localtime link", [](Draft& d) { d.timezone = "localtime"; },
         routines::kZoneText},
        {"draft-10.5 a data file of the database", [](Draft& d) { d.timezone = "zone.tab"; },
         routines::kZoneText},
        {"draft-10.6 empty zone", [](Draft& d) { d.timezone = ""; }, routines::kZoneText},
        {"draft-10.7 a path", [](Draft& d) { d.timezone = "../zoneinfo/UTC"; }, routines::kZoneText},
    };
    // On success the result points to the resolved zone. Its name must equal the draft's text
    // exactly, so "US/Pacific" passes under its own name and is not replaced by the zone it links
    // to.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Draft d = base;
        row.edit(d);
        auto got = routines::validate_draft(d);
        if (row.want.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().full_text();
            EXPECT_EQ((*got)->name(), d.timezone);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().full_text(), row.want);
        }
    }
}

TEST(RoutineDraftCheck, StoredTextIsByteStable) {
    Draft d;
    d.name = "Quote \" back \\ tab \t nl \n bell \x07 del \x7f é 😀";
    d.prompt = "p";
    d.cwd = "/w";
    d.kind = model::AgentKind::Codex;
    d.timezone = "Europe/Berlin";
    d.cadence = "weekly";
    d.hour = 7;
    d.minute = 5;
    d.weekday = 3;
    const std::string want =
        R"({"name":"Quote \" back \\ tab \t nl \n bell \u0007 del )"
        "\x7f"
        R"( é 😀","prompt":"p","cwd":"/w",)"
        R"("kind":"codex","model":null,"timezone":"Europe/Berlin","cadence":"weekly","hour":7,"minute":5,)"
        R"("weekday":3,"preferences":""})";
    EXPECT_EQ(d.to_json_text(), want);
    EXPECT_EQ(d.to_json_text(), d.to_json_text());
    auto back = Draft::from_json_text(want);
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(back->to_json_text(), want);
    // A set model is written as a JSON string in place of null.
    d.model = "o3";
    EXPECT_NE(d.to_json_text().find(R"("model":"o3")"), std::string::npos);
}

// Local date and time, zone name, cadence and weekday for one case. want empty means no run falls
// on that local day.
struct OccurrenceRow {
    const char* name;
    const char* zone;
    date::year_month_day day;
    unsigned hour, minute;
    const char* cadence;
    unsigned weekday;
    std::optional<Instant> want;
};

// The weekly rows show weekday 0 is Monday and 6 is Sunday. A time inside a forward jump gives no
// run rather than a shifted one. A repeated hour gives the earlier instant. Berlin 02:30 on
// 2025-10-26 is still UTC+2, giving 00:30 UTC. New York 01:30 on 2025-11-02 is still UTC-4, giving
// 05:30 UTC. Los Angeles in January is UTC-8, so 09:30 is 17:30 UTC. Hour 24 gives no run instead
// of rolling into the next day.
TEST(RoutineOccurrence, OnALocalDate) {
    using date::year;
    static const OccurrenceRow kRows[] = {
        {"occ-1.1 plain day", "UTC", year{2025} / 3 / 4, 9, 0, "daily", 0, utc(year{2025} / 3 / 4, 9, 0)},
        {"occ-1.2 Los Angeles in winter", "America/Los_Angeles", year{2025} / 1 / 15, 9, 30, "daily", 0,
         utc(year{2025} / 1 / 15, 17, 30)},
        // Berlin: clocks jump 02:00 -> 03:00 on 2025-03-30 and go back 03:00 -> 02:00 on 2025-10-26.
        {"occ-2.1 Berlin gap", "Europe/Berlin", year{2025} / 3 / 30, 2, 30, "daily", 0, std::nullopt},
        {"occ-2.2 Berlin after the gap", "Europe/Berlin", year{2025} / 3 / 30, 3, 0, "daily", 0,
         utc(year{2025} / 3 / 30, 1, 0)},
        {"occ-2.3 Berlin repeated hour: the first", "Europe/Berlin", year{2025} / 10 / 26, 2, 30, "daily", 0,
         utc(year{2025} / 10 / 26, 0, 30)},
        // New York: 02:00 -> 03:00 on 2025-03-09, 02:00 -> 01:00 on 2025-11-02.
        {"occ-3.1 New York gap", "America/New_York", year{2025} / 3 / 9, 2, 15, "daily", 0, std::nullopt},
        {"occ-3.2 New York repeated hour: the first", "America/New_York", year{2025} / 11 / 2, 1, 30, "daily",
         0, utc(year{2025} / 11 / 2, 5, 30)},
        // 2025-03-08 is a Saturday, 2025-03-10 a Monday.
        {"occ-4.1 weekdays on Saturday", "UTC", year{2025} / 3 / 8, 9, 0, "weekdays", 0, std::nullopt},
        {"occ-4.2 weekdays on Monday", "UTC", year{2025} / 3 / 10, 9, 0, "weekdays", 0,
         utc(year{2025} / 3 / 10, 9, 0)},
        {"occ-4.3 weekly Monday on Monday", "UTC", year{2025} / 3 / 10, 9, 0, "weekly", 0,
         utc(year{2025} / 3 / 10, 9, 0)},
        {"occ-4.4 weekly Monday on Sunday", "UTC", year{2025} / 3 / 9, 9, 0, "weekly", 0, std::nullopt},
        {"occ-4.5 weekly Sunday on Sunday", "UTC", year{2025} / 3 / 9, 9, 0, "weekly", 6,
         utc(year{2025} / 3 / 9, 9, 0)},
        {"occ-5.1 hour 24", "UTC", year{2025} / 3 / 4, 24, 0, "daily", 0, std::nullopt},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Draft d;
        d.cadence = row.cadence;
        d.hour = row.hour;
        d.minute = row.minute;
        d.weekday = row.weekday;
        // find_zone returns null for a name it cannot resolve. The assertion stops the row before
        // that null reaches occurrence_at.
        const date::time_zone* zone = routines::find_zone(row.zone);
        ASSERT_NE(zone, nullptr);
        // The calendar day is passed as a local day, so the zone decides which UTC instant it maps
        // to.
        EXPECT_EQ(routines::occurrence_at(d, zone, date::local_days(row.day)), row.want);
    }
}

// The text always ends in "+00:00" and has no fraction when the sub-second part is zero. Otherwise
// it shows 3, 6 or 9 fraction digits, the fewest that hold the value exactly: 5 ms gives .005, 5
// µs gives .000005 and 5 ns gives .000000005.
TEST(RoutineOccurrence, NextRunText) {
    using date::year;
    EXPECT_EQ(routines::rfc3339_utc(utc(year{2025} / 3 / 4, 9, 0)), "2025-03-04T09:00:00+00:00");
    EXPECT_EQ(routines::rfc3339_utc(utc(year{2025} / 3 / 4, 9, 0) + 5ms), "2025-03-04T09:00:00.005+00:00");
    EXPECT_EQ(routines::rfc3339_utc(utc(year{2025} / 3 / 4, 9, 0) + 5us), "2025-03-04T09:00:00.000005+00:00");
    EXPECT_EQ(routines::rfc3339_utc(utc(year{2025} / 3 / 4, 9, 0) + 5ns),
              "2025-03-04T09:00:00.000000005+00:00");
}

}  // namespace
