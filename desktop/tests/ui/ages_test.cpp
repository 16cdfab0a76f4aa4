// Relative ages, recent-row ages, folder display names, RFC 3339 times,
// error contexts.
#include "ui/components/ages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/whole_file.h"
#include "model/time_text.h"
#include "ui/helpers/error_contexts.h"

namespace {

// This is 2023-11-14T22:13:20Z in milliseconds, as RecentAge checks.
constexpr double kNow = 1'700'000'000'000.0;

// Under 60 s and any future time read "now". Minutes are floored, so 3599 s is "59m", and a
// missing time gives the empty string.
TEST(RelativeAge, Table) {
    struct Row {
        const char* name;
        std::optional<double> time;
        std::string want;
    };
    static const Row rows[] = {
        {"age-1.1 no time", std::nullopt, ""},    {"age-1.2 59.9 s", kNow - 59'900, "now"},
        {"age-1.3 60 s", kNow - 60'000, "1m"},    {"age-1.4 3599 s", kNow - 3'599'000, "59m"},
        {"age-1.5 2 h", kNow - 7'200'000, "2h"},  {"age-1.6 12 d", kNow - 12 * 86'400'000.0, "12d"},
        {"age-1.7 future", kNow + 50'000, "now"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::relative_age(r.time, kNow), r.want);
    }
}

// Here the time is text and now moves. 1 s before the timestamp gives "0s ago", and exactly 30
// days is "1mo".
TEST(RecentAge, Table) {
    // updated = 2023-11-14T22:13:20Z, which is kNow.
    const std::string at = "2023-11-14T22:13:20Z";
    ASSERT_EQ(model::parse_rfc3339_ms(at), kNow);
    struct Row {
        const char* name;
        double now;
        std::optional<std::string> want;
    };
    // 31,535,999 s is one second short of 365 days, so it still reads "12mo", and 365 days reads
    // "1y". Weeks take over from days at 14 days, while 6 days stay "6d".
    static const Row rows[] = {
        {"recent-1.1 one second in the future", kNow - 1000, "0s ago"},
        {"recent-1.2 five minutes", kNow + 300'000, "5m ago"},
        {"recent-1.3 exactly 30 days", kNow + 2'592'000'000.0, "1mo ago"},
        {"recent-1.4 31535999 s", kNow + 31'535'999'000.0, "12mo ago"},
        {"recent-1.5 365 days", kNow + 31'536'000'000.0, "1y ago"},
        {"recent-1.6 two weeks", kNow + 14 * 86'400'000.0, "2w ago"},
        {"recent-1.7 six days", kNow + 6 * 86'400'000.0, "6d ago"},
        {"recent-1.8 one hour", kNow + 3'600'000, "1h ago"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::recent_age(at, r.now), r.want);
    }
    // Text that does not parse as a time gives nullopt, not an empty age.
    EXPECT_EQ(components::recent_age("yesterday", kNow), std::nullopt);
}

TEST(Rfc3339, Table) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<double> want;
    };
    // The fraction .25 gives 1250 ms. An offset of +02:00 at 02:00 and -01:00 at 23:00 both fold
    // back to epoch 0.
    static const Row rows[] = {
        {"time-1.1 epoch", "1970-01-01T00:00:00Z", 0.0},
        {"time-1.2 fraction", "1970-01-01T00:00:01.25Z", 1250.0},
        {"time-1.3 offset", "1970-01-01T02:00:00+02:00", 0.0},
        {"time-1.4 negative offset", "1969-12-31T23:00:00-01:00", 0.0},
        {"time-1.5 leap day", "2024-02-29T00:00:00Z", 1709164800000.0},
        // The reader is lenient by design: no zone means UTC, the day is not
        // checked against the month, and whatever follows the zone is ignored.
        {"time-1.6 no zone", "2024-02-29T00:00:00", 1709164800000.0},
        {"time-1.7 day past the month's end", "2023-02-29T00:00:00Z", 1677628800000.0},
        {"time-1.8 trailing", "2024-01-01T00:00:00Zx", 1704067200000.0},
        {"time-1.9 empty fraction", "2024-01-01T00:00:00.Z", 1704067200000.0},
        {"time-1.11 month out of range", "2024-13-01T00:00:00Z", std::nullopt},
        {"time-1.10 lower-case t and z", "1970-01-01t00:00:00z", 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(model::parse_rfc3339_ms(r.text), r.want);
    }
}

// Trailing separators are stripped before comparing with home, and either slash counts as a
// separator. Matching home gives "Home folder", and two empty strings match too.
TEST(PathFileName, Table) {
    struct Row {
        const char* name;
        const char* path;
        const char* home;
        const char* want;
    };
    static const Row rows[] = {
        {"name-1.1 home with trailing backslash", "C:\\Users\\me\\", "C:\\Users\\me", "Home folder"},
        {"name-1.2 home in other case", "C:\\users\\ME", "C:\\Users\\me", "ME"},
        {"name-1.3 last part", "C:\\Work\\site\\", "C:\\Users\\me", "site"},
        {"name-1.4 only separators", "///\\", "/home/me", ""},
        {"name-1.5 both empty", "", "", "Home folder"},
        {"name-1.6 slash path", "/home/me/src/pyrvane", "/home/me/", "pyrvane"},
        {"name-1.7 no separator", "project", "/home/me", "project"},
        {"name-1.8 home itself", "/home/me/", "/home/me", "Home folder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(components::path_file_name(r.path, r.home), r.want);
    }
}

TEST(StateChip, Words) {
    EXPECT_EQ(components::state_chip_word(model::AgentState::Working), "Working");
    EXPECT_EQ(components::state_chip_word(model::AgentState::Waiting), "Your turn");
    EXPECT_EQ(components::state_chip_word(model::AgentState::Idle), "Idle");
    EXPECT_EQ(components::state_chip_word(model::AgentState::NeedsInput), "Needs you");
    EXPECT_EQ(components::state_chip_word(model::AgentState::Unknown), "Running");
}

// Reading context puts "reading <path>: " before the OS cause. Writing context passes an ok value
// through unchanged, and the other wrappers put their own prefix before the message.
TEST(ErrorContexts, ReadingAMissingFileNamesThePathThenTheCause) {
    const std::string path = "/nonexistent-pyrvane/picture.png";
    auto r = files::with_reading_context(pv::read_whole_file(path), path);
    ASSERT_FALSE(r.ok());
    const std::string text = r.error().full_text();
    // rfind from position 0 returns 0 only when text starts with the prefix.
    EXPECT_EQ(text.rfind("reading " + path + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    auto ok = files::with_writing_context(pv::Result<int>(7), path);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 7);
    auto speech =
        speech::with_runtime_context(pv::Result<int>(pv::Error("spawn failed")), "/opt/whisper-cli");
    EXPECT_EQ(speech.error().full_text(), "Couldn't run the speech runtime (/opt/whisper-cli): spawn failed");
    EXPECT_EQ(files::with_creating_context(pv::Result<int>(pv::Error("denied")), "/x").error().full_text(),
              "creating /x: denied");
    EXPECT_EQ(files::with_parsing_context(pv::Result<int>(pv::Error("bad")), "/f.json").error().full_text(),
              "parsing /f.json: bad");
}

}  // namespace
