// Time texts, the New Session folder choices and the logs line.
#include "model/time_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/display.h"

namespace {

// parse_rfc3339_ms returns milliseconds since the epoch as a double, or nullopt when the text is
// rejected. It is lenient about separators, signs and ranges, but strict about field widths and
// digits.
TEST(TimeText, ParseRfc3339) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<double> ms;  // none: not accepted
    };
    // A full ±HH:MM offset is subtracted, so 05:30:00+05:30 gives 0 and -01:30 adds 5400000. The
    // character between offset hours and minutes is not checked, and trailing text is ignored. A
    // bare +05 is no offset, leaving 05:30 as 19800000 ms. Fields may carry their own sign: in
    // parse-1.22, hour -1 and second -1 give -3600000 - 1000 = -3601000.
    const Row rows[] = {
        {"parse-1.1", "1970-01-01T00:00:00Z", 0},
        {"parse-1.2", "1970-01-01T00:00:00", 0},
        {"parse-1.3", "1970-01-01T01:00:00.5+01:00", 500},
        {"parse-1.4", "1970-01-01T00:00:00.25-00:00", 250},
        {"parse-1.5", "1970-01-01t00:00:01.5z", 1500},
        {"parse-1.6", "1970-01-01 00:00:01.5", 1500},
        {"parse-1.7", "1970-01-01x00:00:01", 1000},
        // A short offset is not an offset: the rest is ignored as UTC.
        {"parse-1.8", "1970-01-01T05:30:00+05", 19800000},
        {"parse-1.9", "1970-01-01T05:30:00+05:30", 0},
        {"parse-1.10", "1970-01-01T00:00:00-01:30", 5400000},
        {"parse-1.11", "1970-01-01T00:00:00+01x30", -5400000},
        {"parse-1.12", "1970-01-01T00:00:00+01:30 and more", -5400000},
        // The day is not checked against the month; hours, minutes and
        // seconds past their ranges add up.
        {"parse-1.13", "1970-02-30 00:00:00", 5184000000},
        {"parse-1.14", "1970-03-02T00:00:00Z", 5184000000},
        {"parse-1.15", "1970-01-01T25:61:60Z", 93720000},
        {"parse-1.16", "1970-01-02T02:02:00Z", 93720000},
        {"parse-1.17", "2025-03-01T10:00:00.123456789Z", 1740823200123.4568},
        {"parse-1.18", "1969-12-31T23:59:59Z", -1000},
        {"parse-1.19", "2000-02-29T00:00:00Z", 951782400000},
        {"parse-1.20", "-001-01-01T00:00:00Z", -62198755200000},
        {"parse-1.21", "+970-01-01T00:00:00Z", -31556908800000},
        {"parse-1.22", "1970-+1-+1T-1:+0:-1Z", -3601000},
        {"parse-1.23", "1970-01-01T00:00:00.Z", 0},
        {"parse-1.24", "1970-01-01T00:00:00.5", 500},
        {"parse-2.1", "1970-13-01T00:00:00Z", std::nullopt},
        {"parse-2.2", "1970-00-01T00:00:00Z", std::nullopt},
        {"parse-2.3", "1970-01-00T00:00:00Z", std::nullopt},
        {"parse-2.4", "1970-01-32T00:00:00Z", std::nullopt},
        {"parse-2.5", "70-01-01T00:00:00Z", std::nullopt},
        {"parse-2.6", "1970-01-01", std::nullopt},
        {"parse-2.7", "1970-01-01T00:00:0", std::nullopt},
        {"parse-2.8", "", std::nullopt},
        {"parse-2.9", "1970-01-01T00:00:00+0a:00", std::nullopt},
        {"parse-2.10", "1970-01-01T00:00:00.5+01:0x", std::nullopt},
        {"parse-2.11", "1970-0a-01T00:00:00Z", std::nullopt},
        {"parse-2.12", "1970-01-01T00:00: 1Z", std::nullopt},
        {"parse-2.13", "1970-01-01T00:00:++Z", std::nullopt},
        {"parse-2.14", "1970-\xC3\xA9-01T00:00:00Z", std::nullopt},
        // A two-byte separator shifts every field after it.
        {"parse-2.15",
         "1970\xC2\xB7"
         "01-01T00:00:00Z",
         std::nullopt},
    };
    // Overflowing fields add up: 25:61:60 is 1 day 2 h 2 min = 93720000 ms, and day 30 of month 2
    // equals day 2 of month 3, 60 days = 5184000000 ms. Month 0 or 13, day 0 or 32, a two-digit
    // year, a missing time and a one-digit second are all rejected. EXPECT_DOUBLE_EQ allows a few
    // units in the last place, which the nine-digit fraction row needs.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto ms = model::parse_rfc3339_ms(row.text);
        ASSERT_EQ(ms.has_value(), row.ms.has_value());
        if (ms) {
            EXPECT_DOUBLE_EQ(*ms, *row.ms);
        }
    }
}

// days_from_civil counts days from the epoch day, and an over-long day rolls into the next month.
// Going back 400 years from year 0 subtracts 146097, the length of one Gregorian 400-year cycle.
TEST(TimeText, DaysFromCivil) {
    EXPECT_EQ(model::days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(model::days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(model::days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(model::days_from_civil(1970, 2, 30), model::days_from_civil(1970, 3, 2));
    EXPECT_EQ(model::days_from_civil(0, 1, 1), -719528);
    EXPECT_EQ(model::days_from_civil(-400, 1, 1), -719528 - 146097);
}

// format_rfc3339_utc floors to whole seconds, so 1999.9 ms prints second 1 and -1 ms prints the
// last second of the previous day. NaN prints the epoch. Years below zero take a sign and three
// digits, year zero takes four, and years past 9999 take more. Infinities still give finite text
// at the far ends.
TEST(TimeText, FormatRfc3339) {
    struct Row {
        const char* name;
        double ms;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"format-1.1", 0, "1970-01-01T00:00:00Z"},
        {"format-1.2", 1999.9, "1970-01-01T00:00:01Z"},
        {"format-1.3", -1, "1969-12-31T23:59:59Z"},
        {"format-1.4", std::nan(""), "1970-01-01T00:00:00Z"},
        {"format-1.5", 1740823200123.0, "2025-03-01T10:00:00Z"},
        {"format-1.6", 951782400000, "2000-02-29T00:00:00Z"},
        {"format-1.7", -62198755200000, "-001-01-01T00:00:00Z"},
        {"format-1.8", -62167219200000, "0000-01-01T00:00:00Z"},
        {"format-1.9", 253402300800000, "10000-01-01T00:00:00Z"},
        {"format-1.10", inf, "292277026596-12-04T15:30:07Z"},
        {"format-1.11", -inf, "-292277022657-01-27T08:29:52Z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::format_rfc3339_utc(row.ms), row.text);
    }
    // What is written reads back.
    for (double ms : {0.0, 1e12, -5e11, 4102444800000.0}) {
        auto back = model::parse_rfc3339_ms(model::format_rfc3339_utc(ms));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, ms);
    }
}

TEST(TimeText, FormatWithFraction) {
    // format_rfc3339_utc_nanos takes integer nanoseconds and trims trailing zeros from the
    // fraction. 500000000 ns shows as .5, a single nanosecond keeps all nine digits, a zero
    // fraction is left out, and -1 ns borrows from the previous second.
    EXPECT_EQ(model::format_rfc3339_utc_nanos(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(model::format_rfc3339_utc_nanos(1740823200500000000), "2025-03-01T10:00:00.5Z");
    EXPECT_EQ(model::format_rfc3339_utc_nanos(1740823200000000001), "2025-03-01T10:00:00.000000001Z");
    EXPECT_EQ(model::format_rfc3339_utc_nanos(-1), "1969-12-31T23:59:59.999999999Z");
    // The current-time text must be accepted by the parser.
    EXPECT_TRUE(model::parse_rfc3339_ms(model::rfc3339_now()).has_value());
}

// collect_folder_choices keeps recent folders first, in their order, dropping the home folder and
// empty entries. It then fills from the agents' working folders, skipping agents without one.
// Duplicates are removed by exact text, so /p, /p/ and /P all stay, and the list stops at eight.
TEST(Display, FolderChoices) {
    auto agent = [](const char* cwd) {
        model::Agent a;
        if (cwd) a.cwd = cwd;
        return a;
    };
    struct Row {
        const char* name;
        std::vector<std::string> recent;
        std::vector<const char*> cwds;
        const char* home;
        std::vector<std::string> want;
    };
    // In folders-1.3, dropping /home/u leaves seven recent folders, so /a takes the eighth place
    // and /b is cut. With an empty home, folders-1.6 keeps /home/u as an ordinary folder.
    const Row rows[] = {
        {"folders-1.1", {}, {}, "", {}},
        {"folders-1.2",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"},
         {"/a", "/b"},
         "/home/u",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"}},
        {"folders-1.3",
         {"/1", "/home/u", "/2", "/3", "/4", "/5", "/6", "/7"},
         {"/a", "/b"},
         "/home/u",
         {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/a"}},
        {"folders-1.4", {"/p"}, {"/q", nullptr, "/q", "/p"}, "", {"/p", "/q"}},
        {"folders-1.5", {"/p", "/p/", "/P"}, {}, "", {"/p", "/p/", "/P"}},
        {"folders-1.6", {"", "/p"}, {"/home/u"}, "", {"/p", "/home/u"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::Prefs prefs;
        prefs.recent_folders = row.recent;
        std::vector<model::Agent> agents;
        for (const char* c : row.cwds) agents.push_back(agent(c));
        EXPECT_EQ(model::collect_folder_choices(prefs, agents, row.home), row.want);
    }
}

// A saved report shows only the file name of its path, falling back to the whole path when there
// is none ("/"), and never shows its reason. A byte that is not valid text becomes the replacement
// character.
TEST(Display, LogsReportText) {
    struct Row {
        const char* name;
        model::LogsReport report;
        const char* text;
    };
    const Row rows[] = {
        {"logs-1.1", model::LogsSending{}, "Sending logs\u2026"},
        {"logs-1.2", model::LogsSent{"K7Q2"}, "Logs sent: K7Q2 (copied). Quote it to support@vesmark.com."},
        {"logs-1.3", model::LogsSaved{"/home/u/.local/share/Vesmark Pyrvane/logs/report-1.txt", "offline"},
         "Couldn't send the logs. They're saved as report-1.txt: email that file to support@vesmark.com."},
        {"logs-1.4", model::LogsSaved{"/", "x"},
         "Couldn't send the logs. They're saved as /: email that file to support@vesmark.com."},
        {"logs-1.5", model::LogsSaved{"/tmp/r\xFF.txt", ""},
         "Couldn't send the logs. They're saved as r\uFFFD.txt: email that file to support@vesmark.com."},
        {"logs-1.6", model::LogsFailed{"no engine"}, "Couldn't send the logs: no engine"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::logs_report_text(row.report), row.text);
    }
}

// file_name_text returns the last path component, ignoring a trailing slash or "."; a root, an
// empty path or a path ending in ".." has no name.
TEST(Display, FileNameText) {
    struct Row {
        const char* path;
        std::optional<std::string> name;
    };
    const Row rows[] = {
        {"/a/b.png", "b.png"}, {"b.png", "b.png"}, {"/a/b/", "b"},          {"/a/b/.", "b"},
        {"/", std::nullopt},   {"", std::nullopt}, {"/a/..", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(model::file_name_text(row.path), row.name);
    }
}

}  // namespace
