// utf8_lossy: well-formed text unchanged, each ill-formed piece one U+FFFD;
// utf8_error: the decoder's words for the first bad piece; trimming.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Row {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Utf8Lossy, Table) {
    // The UTF-8 bytes of U+FFFD, which each ill-formed piece turns into.
    const std::string r = "\xEF\xBF\xBD";
    // Rows 3.1 and 3.2 reach the eight-byte ASCII step of the scanner. In 3.1 the bad bytes sit
    // after two full ASCII words. In 3.2 the three-byte sequence starts at offset 7, inside the
    // first word, so that word test fails and the scan must fall back to single bytes without
    // splitting the sequence.
    const Row rows[] = {
        {"utf8-1.1 empty", "", ""},
        {"utf8-1.2 ascii", "plain text\n", "plain text\n"},
        {"utf8-1.3 all widths", "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
         "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"utf8-2.1 stray continuation", "a\x80z", "a" + r + "z"},
        {"utf8-2.2 two stray bytes", "\xFF\xFE", r + r},
        {"utf8-2.3 overlong two-byte", "\xC0\xAF", r + r},
        {"utf8-2.4 cut three-byte is one", "\xE2\x80z", r + "z"},
        {"utf8-2.5 cut at the end", "ok\xF0\x9F\x98", "ok" + r},
        {"utf8-2.6 surrogate", "\xED\xA0\x80", r + r + r},
        {"utf8-2.7 past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"utf8-2.8 overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"utf8-2.9 lead then ascii", "\xC3(", r + "("},
        {"utf8-3.1 bad bytes between long ascii runs", "0123456789abcdef\x80ghijklmnopqrstuv\xC3",
         "0123456789abcdef" + r + "ghijklmnopqrstuv" + r},
        {"utf8-3.2 a sequence across an eight-byte step", "abcdefg\xE2\x80\xA6hijklmno",
         "abcdefg\u2026hijklmno"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::utf8_lossy(row.in), row.out);
        // The rvalue overload hands well-formed input back without a copy and repairs the rest on
        // its own path, so both overloads must agree on every row.
        EXPECT_EQ(pv::utf8_lossy(std::string(row.in)), row.out);
    }
}

TEST(Utf8Error, NamesTheFirstBadPiece) {
    struct Case {
        const char* name;
        std::string in;
        std::optional<std::string> error;
    };
    // The index is the byte offset where the bad piece starts, and the count is the length of its
    // maximal well-formed start: "\xE2\x82(" gives 2 bytes at index 2. A valid lead cut off by the
    // end, like C3, is incomplete, while C0, which never leads, is invalid even at the end.
    const Case cases[] = {
        {"well-formed", "a\xC3\xA9\xF0\x9F\x98\x80", std::nullopt},
        {"empty", "", std::nullopt},
        {"stray byte", "key\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
        {"bad second byte", "\xE2(x", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"bad third byte", "ab\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"cut at the end", "ok\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
        {"lone lead at the end", "ok\xC3", "incomplete utf-8 byte sequence from index 2"},
        {"invalid lead at the end", "ok\xC0", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"first of two", "\x80 and \xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::utf8_error(c.in), c.error);
    }
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Trimming works on decoded code points, so multi-byte white space such as U+00A0 and U+3000
    // is cut. U+200B and bytes that do not decode count as content and stop the trim.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" new\n", "new"},
        {"\t\r\n new ask \x0B\x0C", "new ask"},
        {"\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8",
         "word"},                                  // no-break space, ideographic space, line separator
        {"\xE2\x80\x8Bword", "\xE2\x80\x8Bword"},  // a zero-width space is no white space
        {"\xFF word \xFF", "\xFF word \xFF"},      // a bad byte is no white space
    };
    // These cases carry no names, so the input is streamed into the failure message to show which
    // one failed.
    for (const auto& c : cases) EXPECT_EQ(pv::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
