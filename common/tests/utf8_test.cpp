// utf8_lossy: well-formed text unchanged, each ill-formed piece one U+FFFD.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Utf8Lossy, Table) {
    const std::string r = "\xEF\xBF\xBD";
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
        EXPECT_EQ(pv::utf8_lossy(std::string(row.in)), row.out);
    }
}

}  // namespace
