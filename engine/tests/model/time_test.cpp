#include "model/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// -----------------------------------------------------------------------------
// format_epoch_ms
// -----------------------------------------------------------------------------

struct FormatRow {
    const char* name;
    std::uint64_t ms;
    std::string_view expected;
};

static const FormatRow kFormatRows[] = {
    // Millisecond digits and carry into seconds.
    {"fmt-1.1", 0, "1970-01-01T00:00:00.000Z"},
    {"fmt-1.2", 1, "1970-01-01T00:00:00.001Z"},
    {"fmt-1.3", 999, "1970-01-01T00:00:00.999Z"},
    {"fmt-1.4", 1000, "1970-01-01T00:00:01.000Z"},
    {"fmt-1.5", 1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
    {"fmt-1.6", 2'147'483'648'000, "2038-01-19T03:14:08.000Z"},

    // Calendar: year ends, leap days, the 100- and 400-year rules.
    {"fmt-2.1", 94'694'399'999, "1972-12-31T23:59:59.999Z"},
    {"fmt-2.2", 946'684'799'999, "1999-12-31T23:59:59.999Z"},
    {"fmt-2.3", 951'825'600'000, "2000-02-29T12:00:00.000Z"},
    {"fmt-2.4", 1'709'164'800'000, "2024-02-29T00:00:00.000Z"},
    {"fmt-2.5", 4'107'542'399'999, "2100-02-28T23:59:59.999Z"},
    {"fmt-2.6", 4'107'542'400'000, "2100-03-01T00:00:00.000Z"},

    // The top of the range; past it there is no wire text.
    {"fmt-3.1", 253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
    {"fmt-3.2", 253'402'300'800'000, ""},
    {"fmt-3.3", 253'402'300'800'001, ""},
    {"fmt-3.4", kU64Max / 1000, ""},
    {"fmt-3.5", kU64Max, ""},
};

TEST(FormatEpochMs, Table) {
    for (const FormatRow& row : kFormatRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::format_epoch_ms(row.ms), row.expected);
    }
}

// Every formatted value is 24 characters and reads back to itself. The stride
// is prime so the samples fall on all kinds of days, hours and milliseconds.
TEST(FormatEpochMs, ReadsBackThroughParse) {
    constexpr std::uint64_t kStride = 1'000'000'007ull * 97;
    for (std::uint64_t ms = 0; ms <= model::kMaxWireEpochMs; ms += kStride) {
        const std::string text = model::format_epoch_ms(ms);
        ASSERT_EQ(text.size(), 24u) << ms;
        ASSERT_EQ(model::parse_epoch_ms(text), ms) << text;
    }
    EXPECT_EQ(model::parse_epoch_ms(model::format_epoch_ms(model::kMaxWireEpochMs)), model::kMaxWireEpochMs);
}

// -----------------------------------------------------------------------------
// parse_epoch_ms
// -----------------------------------------------------------------------------

struct ParseRow {
    const char* name;
    std::string_view text;
    std::optional<std::uint64_t> expected;
};

constexpr std::uint64_t k2026_01_02T03_04_05 = 1'767'323'045'000;

static const ParseRow kParseRows[] = {
    // Well-formed texts: case of T and Z, any separator byte, offsets both ways.
    {"parse-1.1", "2026-01-02T03:04:05Z", k2026_01_02T03_04_05},
    {"parse-1.2", "2026-01-02T03:04:05.678+02:00", 1'767'315'845'678},
    {"parse-1.3", "2026-01-02t03:04:05z", k2026_01_02T03_04_05},
    {"parse-1.4", "2026-01-02 03:04:05Z", k2026_01_02T03_04_05},
    {"parse-1.5", "2026-01-02_03:04:05Z", k2026_01_02T03_04_05},
    {"parse-1.6", "2026-01-01T22:04:05-05:00", k2026_01_02T03_04_05},
    {"parse-1.7", "2026-01-02T08:34:05+05:30", k2026_01_02T03_04_05},
    {"parse-1.8", "2026-01-02T03:04:05-00:00", k2026_01_02T03_04_05},
    {"parse-1.9", "2026-01-02T03:04:05+00:00", k2026_01_02T03_04_05},
    {"parse-1.10", "2000-02-29T12:00:00Z", 951'825'600'000},

    // Fractions are truncated to milliseconds, never rounded; digits past the
    // ninth are read and dropped.
    {"parse-2.1", "2026-01-02T03:04:05.6789999999Z", k2026_01_02T03_04_05 + 678},
    {"parse-2.2", "2026-01-02T03:04:05.1Z", k2026_01_02T03_04_05 + 100},
    {"parse-2.3", "2026-01-02T03:04:05.0009999Z", k2026_01_02T03_04_05},
    {"parse-2.4", "2026-01-02T03:04:05.999999999999999999999Z", k2026_01_02T03_04_05 + 999},
    {"parse-2.5", "2026-01-02T03:04:05.050+00:00", k2026_01_02T03_04_05 + 50},

    // Malformed: nothing is trimmed, the offset is required, every field has
    // its exact width, and nothing may follow the offset.
    {"parse-3.1", "2026-01-02T03:04:05", std::nullopt},
    {"parse-3.2", " 2026-01-02T03:04:05Z", std::nullopt},
    {"parse-3.3", "2026-01-02T03:04:05Z ", std::nullopt},
    {"parse-3.4", "2026-01-02T03:04Z", std::nullopt},
    {"parse-3.5", "2026-01-02T03:04:05.Z", std::nullopt},
    {"parse-3.6", "2026-01-02T03:04:05+02:00x", std::nullopt},
    {"parse-3.7", "2026-01-02T03:04:05+0200", std::nullopt},
    {"parse-3.8", "2026-01-02T03:04:05+02", std::nullopt},
    {"parse-3.9", "2026-1-02T03:04:05Z", std::nullopt},
    {"parse-3.10", "+2026-01-02T03:04:05Z", std::nullopt},
    {"parse-3.11", "2026-01-02T03:04:05,678Z", std::nullopt},
    {"parse-3.12", "2026-01-02T3:04:05Z", std::nullopt},
    {"parse-3.13", "2026/01/02T03:04:05Z", std::nullopt},
    {"parse-3.14", "2026-01-02", std::nullopt},
    {"parse-3.15", "", std::nullopt},
    {"parse-3.16", "2026-01-02T03:04:05Z\0"sv, std::nullopt},
    {"parse-3.17", "2026-01-02T03:04:05UTC", std::nullopt},
    {"parse-3.18", "2026-01-0203:04:05Z", std::nullopt},

    // Out-of-range fields and impossible dates.
    {"parse-4.1", "2026-02-30T00:00:00Z", std::nullopt},
    {"parse-4.2", "2026-01-02T03:04:05+24:00", std::nullopt},
    {"parse-4.3", "2026-01-02T03:04:05+02:60", std::nullopt},
    {"parse-4.4", "2026-13-01T00:00:00Z", std::nullopt},
    {"parse-4.5", "2026-00-01T00:00:00Z", std::nullopt},
    {"parse-4.6", "2026-01-00T00:00:00Z", std::nullopt},
    {"parse-4.7", "2026-04-31T00:00:00Z", std::nullopt},
    {"parse-4.8", "2025-02-29T00:00:00Z", std::nullopt},
    {"parse-4.9", "1900-02-29T00:00:00Z", std::nullopt},
    {"parse-4.10", "2026-01-02T24:00:00Z", std::nullopt},
    {"parse-4.11", "2026-01-02T03:60:00Z", std::nullopt},
    {"parse-4.12", "2026-01-02T03:04:61Z", std::nullopt},

    // Around the epoch: truncation toward zero makes the last millisecond
    // before it read as 0, anything earlier is none.
    {"parse-5.1", "1970-01-01T00:00:00Z", 0},
    {"parse-5.2", "1969-12-31T23:59:59Z", std::nullopt},
    {"parse-5.3", "1969-12-31T23:59:59.9995Z", 0},
    {"parse-5.4", "1969-12-31T23:59:59.999Z", std::nullopt},
    {"parse-5.5", "1970-01-01T01:00:00+01:00", 0},
    {"parse-5.6", "1970-01-01T00:59:59+01:00", std::nullopt},
    {"parse-5.7", "1969-12-31T23:00:00-01:00", 0},
    {"parse-5.8", "0000-01-01T00:00:00Z", std::nullopt},

    // The far end: instants past the last wire text still read.
    {"parse-6.1", "9999-12-31T23:59:59.999Z", 253'402'300'799'999},
    {"parse-6.2", "9999-12-31T23:59:59-23:59", 253'402'387'139'000},

    // Leap seconds: only 23:59:60 UTC on a month's last day, read as the last
    // instant of 23:59:59.
    {"parse-7.1", "2016-12-31T23:59:60Z", 1'483'228'799'999},
    {"parse-7.2", "2016-12-30T23:59:60Z", std::nullopt},
    {"parse-7.3", "2016-06-30T23:59:60Z", 1'467'331'199'999},
    {"parse-7.4", "2016-02-29T23:59:60Z", 1'456'790'399'999},
    {"parse-7.5", "2015-02-28T23:59:60Z", 1'425'167'999'999},
    {"parse-7.6", "2016-02-28T23:59:60Z", std::nullopt},
    {"parse-7.7", "2017-01-01T00:59:60+01:00", 1'483'228'799'999},
    {"parse-7.8", "2016-12-31T18:59:60-05:00", 1'483'228'799'999},
    {"parse-7.9", "2016-12-31T23:59:60+01:00", std::nullopt},
    {"parse-7.10", "2016-12-31T23:58:60Z", std::nullopt},
    {"parse-7.11", "2016-12-31T22:59:60Z", std::nullopt},
    {"parse-7.12", "2016-12-31T23:59:60.5Z", 1'483'228'799'999},
};

TEST(ParseEpochMs, Table) {
    for (const ParseRow& row : kParseRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::parse_epoch_ms(row.text), row.expected) << row.text;
    }
}

// Each prefix of a valid text is invalid, and so is the text with any one byte
// replaced by a non-digit, except where the byte is not examined.
TEST(ParseEpochMs, DamagedTextsAreRejected) {
    constexpr std::string_view kValid = "2026-01-02T03:04:05.678+02:00";
    constexpr std::size_t kSeparator = 10;
    for (std::size_t len = 0; len < kValid.size(); ++len) {
        EXPECT_EQ(model::parse_epoch_ms(kValid.substr(0, len)), std::nullopt) << len;
    }
    for (std::size_t i = 0; i < kValid.size(); ++i) {
        if (i == kSeparator) continue;
        std::string damaged(kValid);
        damaged[i] = '\xff';
        EXPECT_EQ(model::parse_epoch_ms(damaged), std::nullopt) << i;
    }
}

// -----------------------------------------------------------------------------
// clip_chars
// -----------------------------------------------------------------------------

struct ClipRow {
    const char* name;
    std::string_view text;
    std::size_t limit;
    std::string_view expected;
};

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

static const ClipRow kClipRows[] = {
    // Trimming, and the limit applied to the trimmed text.
    {"clip-1.1", "  hello  ", 10, "hello"},
    {"clip-1.2", "  hello  ", 5, "hello"},
    {"clip-1.3", "\t\r\n hello world \v\f", kNoLimit, "hello world"},
    {"clip-1.4", "a\u3000\u00a0b", 10, "a\u3000\u00a0b"},

    // Cutting: the ellipsis is appended and not counted; the cut piece is not
    // trimmed again.
    {"clip-2.1", "hello", 5, "hello"},
    {"clip-2.2", "hello!", 5, "hello\u2026"},
    {"clip-2.3", "a b c", 2, "a \u2026"},
    {"clip-2.4", "abc def", 3, "abc\u2026"},
    {"clip-2.5", "hello", 0, "\u2026"},
    {"clip-2.6", "  hello world  ", 7, "hello w\u2026"},
    {"clip-2.7", "\u2026\u2026", 1, "\u2026\u2026"},

    // Empty and blank texts give the empty text whatever the limit.
    {"clip-3.1", "", 0, ""},
    {"clip-3.2", "", 10, ""},
    {"clip-3.3", "   ", 0, ""},
    {"clip-3.4", " \t\n\u3000\u2028 ", 2, ""},

    // Characters are code points: not bytes and not what shows as one symbol.
    {"clip-4.1", "h\u00e9llo w\u00f6rld", 4, "h\u00e9ll\u2026"},
    {"clip-4.2", "\U0001F1FA\U0001F1F8", 2, "\U0001F1FA\U0001F1F8"},
    {"clip-4.3", "\U0001F1FA\U0001F1F8", 1, "\U0001F1FA\u2026"},
    {"clip-4.4", "\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\U0001F600\u2026"},
    {"clip-4.5", "e\u0301e\u0301", 1, "e\u2026"},
    {"clip-4.6", "\u65e5\u672c\u8a9e", 3, "\u65e5\u672c\u8a9e"},

    // Invalid UTF-8: each bad byte is one character, kept as is, never blank.
    {"clip-5.1", "\xff\xfe", 1, "\xff\u2026"},
    {"clip-5.2", "\xe2\x82", 1, "\xe2\u2026"},
    {"clip-5.3", "\xc0\xaf!", 2, "\xc0\xaf\u2026"},
    {"clip-5.4", "\xed\xa0\x80", 2, "\xed\xa0\u2026"},
    {"clip-5.5", "\xf4\x90\x80\x80", 3, "\xf4\x90\x80\u2026"},
    {"clip-5.6", " \xa0 ", kNoLimit, "\xa0"},
    {"clip-5.7", " \x85 ", kNoLimit, "\x85"},
    {"clip-5.8", "ab\xc2", kNoLimit, "ab\xc2"},
    {"clip-5.9", "ab\xc2", 2, "ab\u2026"},
    {"clip-5.10", "\xe2\x80\xa8x\xe2\x80", kNoLimit, "x\xe2\x80"},
    {"clip-5.11", " a\0b "sv, 2, "a\0\u2026"sv},
};

TEST(ClipChars, Table) {
    for (const ClipRow& row : kClipRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::clip_chars(row.text, row.limit), row.expected);
    }
}

// Which characters count as blank at the ends: the whole White_Space set, and
// none of the invisible characters that are often mistaken for it.
TEST(ClipChars, WhiteSpaceSet) {
    static const struct {
        const char* name;
        std::string_view ch;
        bool blank;
    } kRows[] = {
        {"ws-1.1", "\t", true},      {"ws-1.2", "\n", true},      {"ws-1.3", "\v", true},
        {"ws-1.4", "\f", true},      {"ws-1.5", "\r", true},      {"ws-1.6", " ", true},
        {"ws-1.7", "\u0085", true},  {"ws-1.8", "\u00a0", true},  {"ws-1.9", "\u1680", true},
        {"ws-1.10", "\u2000", true}, {"ws-1.11", "\u2005", true}, {"ws-1.12", "\u200a", true},
        {"ws-1.13", "\u2028", true}, {"ws-1.14", "\u2029", true}, {"ws-1.15", "\u202f", true},
        {"ws-1.16", "\u205f", true}, {"ws-1.17", "\u3000", true},

        {"ws-2.1", "\u200b", false}, {"ws-2.2", "\ufeff", false}, {"ws-2.3", "\u180e", false},
        {"ws-2.4", "\u2060", false}, {"ws-2.5", "\x1c", false},   {"ws-2.6", "\x1f", false},
        {"ws-2.7", "\0"sv, false},   {"ws-2.8", "\u00ad", false}, {"ws-2.9", "\u200d", false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string wrapped = std::string(row.ch) + "x" + std::string(row.ch);
        EXPECT_EQ(model::clip_chars(wrapped, kNoLimit), row.blank ? "x" : wrapped);
    }
}

// On any two-byte text: no limit gives a piece of the text, and limit 0 gives
// either nothing or the ellipsis alone.
TEST(ClipChars, AnyTwoBytes) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            const std::string whole = model::clip_chars(text, kNoLimit);
            ASSERT_NE(text.find(whole), std::string::npos) << a << ' ' << b;
            const std::string none = model::clip_chars(text, 0);
            ASSERT_TRUE(none.empty() ? whole.empty() : none == "\u2026") << a << ' ' << b;
        }
    }
}

// The trims agree with clip_chars on every row; trim_start keeps the blanks
// at the end.
TEST(TrimWhiteSpace, AgreesWithClip) {
    for (const ClipRow& row : kClipRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::trim_white_space(row.text), model::clip_chars(row.text, kNoLimit));
    }
    EXPECT_EQ(model::trim_start_white_space("\u3000\n <b> \t"), "<b> \t");
    EXPECT_EQ(model::trim_start_white_space(" \u200b<"), "\u200b<");
    EXPECT_EQ(model::trim_start_white_space(" \t "), "");
}

}  // namespace
