/*
 * Checks that append_hex writes two lowercase hex digits per byte after whatever the output
 * already holds, zero-padding small bytes. Both overloads are checked: a byte vector and a string
 * of the same bytes.
 */
#include "platform/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(AppendHex, Table) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string before;
        std::string want;
    };
    static const Row kRows[] = {
        {"hex-1 0, 15, 255", {0, 15, 255}, "", "000fff"},
        {"hex-2 171 is ab", {171}, "", "ab"},
        {"hex-3 empty leaves the text", {}, "pipe-", "pipe-"},
        {"hex-4 appended", {0xde, 0xad, 0xbe, 0xef}, "k-", "k-deadbeef"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::string out = row.before;
        platform::append_hex(row.bytes, out);
        EXPECT_EQ(out, row.want);
        std::string from_text = row.before;
        // The string overload must give the same text for the same bytes.
        platform::append_hex(std::string(row.bytes.begin(), row.bytes.end()), from_text);
        EXPECT_EQ(from_text, row.want);
    }
}
