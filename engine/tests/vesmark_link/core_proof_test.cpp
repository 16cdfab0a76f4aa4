// HMAC-SHA256, base64url without padding, and the handshake's expected proof
// against values computed elsewhere.
#include "vesmark_link/core_proof.h"

#include <gtest/gtest.h>

#include "vesmark_link/core_commands.h"

namespace {

// Two lowercase hex digits per byte, high nibble first, so the result can be compared with a
// published digest string.
std::string hex(const pv::Sha256Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(CoreProof, HmacKnownAnswers) {
    // RFC 4231 test case 2, and a key longer than one block.
    EXPECT_EQ(hex(vesmark_link::hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A 100-byte key is longer than the 64-byte SHA-256 block, so HMAC must hash the key first.
    // This case checks that path.
    EXPECT_EQ(hex(vesmark_link::hmac_sha256(std::string(100, 'k'), "msg")),
              "bd56a1782c2830e8abc6ed866a57a1230661e650b84c62f7ee3accc5fa5af491");
}

TEST(CoreProof, ExpectedProof) {
    // Fixed inputs must give exactly this unpadded base64url proof. Any change to the key, the
    // field order or the separators in expected_proof changes it.
    EXPECT_EQ(vesmark_link::expected_proof("cli-secret", "challenge-1", "instance-1", "2026-01-01T00:00:00Z"),
              "1ionepZtDXj_eefdrNEATHB6j6Z9xyIH6keDJCFFO0I");
}

TEST(CoreProof, Base64url) {
    struct Row {
        std::string bytes;
        std::string text;
    };
    // Covers 0 to 3 input bytes, which give 0, 2, 3 and 4 characters with no padding. The last row
    // produces the characters for values 62 and 63, which are - and _ in this alphabet.
    const Row rows[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(vesmark_link::base64url_encode(reinterpret_cast<const std::uint8_t*>(r.bytes.data()),
                                                 r.bytes.size()),
                  r.text);
        auto back = vesmark_link::base64url_decode(r.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), r.bytes);
    }
    // Rejected inputs are padding, a length of 1 mod 4, the standard alphabet's + and /, and a
    // space. Zh is also rejected, since h leaves nonzero bits past the last whole byte.
    for (const char* bad : {"Zg==", "Zm8=", "Z", "Zm9v+", "Zm9/", "Zh", "Zm9 v"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vesmark_link::base64url_decode(bad));
    }
}

TEST(CoreProof, RandomChallengeIs43Characters) {
    // 32 bytes are 10 groups of 3 plus 2 left over, so 40 + 3 = 43 characters.
    auto bytes = vesmark_link::random_bytes(32);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(vesmark_link::base64url_encode(bytes->data(), bytes->size()).size(), 43u);
}

}  // namespace
