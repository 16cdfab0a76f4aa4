// The digest check of a downloaded bundle.
#include "updater/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

// SHA-256 of "abc" (FIPS 180-2 example).
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Upper-cases every character so the cases can show that a digest written in capital hex letters
// still verifies; passing each byte as unsigned char keeps std::toupper defined for bytes above
// 127.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// sha256_hex returns lower-case hex of 64 characters, including for empty input.
TEST(ReleaseChecksum, Digest) {
    EXPECT_EQ(updater::sha256_hex("abc"), kAbc);
    EXPECT_EQ(updater::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ReleaseChecksum, Verify) {
    struct Case {
        std::string text;
        std::string error;  // empty: verifies
    };
    // Only the last hex digit changes, so the text still has 64 hex digits and passes the format
    // check; the case therefore reaches the comparison and expects the mismatch message rather
    // than "invalid checksum".
    std::string wrong = kAbc;
    wrong[63] = 'c';
    const Case cases[] = {
        {kAbc, ""},
        {upper(kAbc), ""},
        {kAbc + "  Vesmark-Pyrvane-linux-x86_64.tar.gz\n", ""},
        {"\n\t " + kAbc + "\r\n", ""},
        {"\xe2\x80\x83" + kAbc + "\xe2\x80\x83name", ""},  // Unicode white space (em space) around it
        {"", "missing checksum"},
        {" \n\t", "missing checksum"},
        {kAbc.substr(0, 63), "invalid checksum"},
        {kAbc + "0", "invalid checksum"},
        {kAbc.substr(0, 63) + "g", "invalid checksum"},
        {kAbc + ",name", "invalid checksum"},
        {wrong, "release checksum does not match; nothing installed"},
        {"sha256:" + kAbc, "invalid checksum"},
    };
    // Each case verifies the bytes "abc". Per the cases, white space around the digest and a name
    // after white space are accepted, while a wrong length, a non-hex digit, a comma or a
    // "sha256:" prefix give "invalid checksum".
    for (const auto& c : cases) {
        auto verified = updater::verify_sha256("abc", c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(verified.ok()) << c.text << ": " << verified.error().message;
        } else {
            // ASSERT stops this case before error() is read on a result that succeeded.
            ASSERT_FALSE(verified.ok()) << c.text;
            EXPECT_EQ(verified.error().message, c.error) << c.text;
        }
    }
}

}  // namespace
