// Standard base64 against the test vectors of RFC 4648 section 10.
#include "common/base64.h"

#include <gtest/gtest.h>

namespace {

// Each encoding is padded with '=' to a multiple of four characters; the empty input encodes to
// nothing.
TEST(Base64, Rfc4648Vectors) {
    static const struct {
        const char* in;
        const char* out;
    } kRows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(pv::base64_encode(std::string_view(row.in)), row.out);
    }
}

TEST(Base64, HighBytesUseTheStandardAlphabet) {
    // These bytes split into the 6-bit values 62, 63, 62, 63, the two values whose characters, '+'
    // and '/', belong to the standard alphabet.
    const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(pv::base64_encode(bytes), "+/+/");
}

}  // namespace
