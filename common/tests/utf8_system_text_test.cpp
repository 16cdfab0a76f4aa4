/*
 * Checks utf8_lossy against one table. Well-formed text, a NUL byte included, comes back
 * unchanged. Each ill-formed piece becomes one U+FFFD: a cut four-byte sequence gives one
 * replacement, while an overlong pair, a surrogate or a value past U+10FFFF gives one per byte.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Lossy, SystemTextTable) {
    struct Row {
        const char* name;
        std::string in;
        std::string want;
    };
    static const Row kRows[] = {
        {"utf8-1.1 empty", "", ""},
        {"utf8-1.2 ascii", "node /usr/lib/x.js", "node /usr/lib/x.js"},
        {"utf8-1.3 two, three and four bytes", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"utf8-1.4 NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"utf8-2.1 lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"utf8-2.2 byte FF", "\xFF", "\xEF\xBF\xBD"},
        {"utf8-2.3 overlong C0 AF", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf8-2.4 cut four-byte sequence is one replacement", "\xF0\x9F\x98z", "\xEF\xBF\xBDz"},
        {"utf8-2.5 cut at the end", "ab\xE2\x80", "ab\xEF\xBF\xBD"},
        {"utf8-2.6 surrogate ED A0 80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf8-2.7 above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf8-2.8 lead then ascii", "\xC3(", "\xEF\xBF\xBD("},
        {"utf8-2.9 Latin-1 file name", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
    };
    for (const auto& row : kRows) {
        // One loop checks every row, so the trace puts the row's name on any failure reported
        // inside it.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::utf8_lossy(row.in), row.want);
    }
}
