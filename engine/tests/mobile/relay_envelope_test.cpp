// Relay envelopes, acknowledgements and reply payloads, byte for byte.
#include "mobile/relay_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mobile::frames::Bytes;

// The bind used by the round trip. It is already in canonical lowercase dashed form, which is the
// only form write_envelope accepts for its bind text.
constexpr const char* kBind = "0123abcd-4567-89ef-0a1b-2c3d4e5f6071";

TEST(RelayEnvelope, WriteThenRead) {
    const Bytes payload{9, 8, 7};
    // Arguments are type 3, the bind text, a 64-bit session whose eight bytes are all different,
    // and a three-byte payload, so any reordering of fields or bytes would show in the comparison
    // below.
    auto written = mobile::frames::write_envelope(3, kBind, 0x0102030405060708ull, payload);
    ASSERT_TRUE(written.ok()) << written.error().message;
    // Expected layout: one type byte, then the sixteen bytes spelled by the bind's hex digits with
    // the dashes dropped, then the session as eight big-endian bytes, then the payload unchanged.
    // That is 1 + 16 + 8 + 3 = 28 bytes.
    const Bytes want{3,    0x01, 0x23, 0xab, 0xcd, 0x45, 0x67, 0x89, 0xef, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e,
                     0x5f, 0x60, 0x71, 1,    2,    3,    4,    5,    6,    7,    8,    9,    8,    7};
    EXPECT_EQ(*written, want);
    // Reading the written bytes back must give all four fields again, with the sixteen bind bytes
    // turned back into canonical text.
    auto read = mobile::frames::read_envelope(*written);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->type, 3);
    EXPECT_EQ(read->bind, kBind);
    EXPECT_EQ(read->session, 0x0102030405060708ull);
    EXPECT_EQ(read->payload, payload);
}

TEST(RelayEnvelope, ShortestEnvelope) {
    // 24 zero bytes is one byte short of the fixed head of 1 + 16 + 8 = 25 bytes, so reading fails
    // before any field is looked at.
    auto short_one = mobile::frames::read_envelope(Bytes(24, 0));
    ASSERT_FALSE(short_one.ok());
    EXPECT_EQ(short_one.error().message, "relay frame too short");
    // Exactly 25 bytes is the smallest frame that reads, and it has an empty payload. Byte 0 is
    // the type, and the sixteen 0xAB bytes after it come back as lowercase hex in the dashed
    // 8-4-4-4-12 layout.
    Bytes b(25, 0xAB);
    b[0] = 1;
    auto ok = mobile::frames::read_envelope(b);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->type, 1);
    EXPECT_EQ(ok->bind, "abababab-abab-abab-abab-abababababab");
    EXPECT_TRUE(ok->payload.empty());
}

TEST(RelayEnvelope, BindMustBeCanonical) {
    struct Case {
        const char* bind;
        std::string want;
    };
    // Forms that parse but are not canonical (capitals, no dashes, braces) get the canonical-form
    // message with the text quoted. Malformed texts carry the same parse message as in the UUID
    // reader's own tests. full_text is compared, so the whole reported text must match.
    const Case cases[] = {
        {"0123ABCD-4567-89EF-0A1B-2C3D4E5F6071",
         "not a canonical lowercase UUID: 0123ABCD-4567-89EF-0A1B-2C3D4E5F6071"},
        {"0123abcd456789ef0a1b2c3d4e5f6071",
         "not a canonical lowercase UUID: 0123abcd456789ef0a1b2c3d4e5f6071"},
        {"{0123abcd-4567-89ef-0a1b-2c3d4e5f6071}",
         "not a canonical lowercase UUID: {0123abcd-4567-89ef-0a1b-2c3d4e5f6071}"},
        {"phone-1", "invalid UUID length: expected 32 or 36 hex digits, found 7 characters"},
        {"0123abcd-4567-89ef-0a1b-2c3d4e5f607g", "invalid UUID character at position 36"},
        {"0123abcd-4567-89ef-0a1b2-c3d4e5f6071", "invalid UUID group layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bind);
        auto got = mobile::frames::write_envelope(3, c.bind, 1, {});
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().full_text(), c.want);
    }
}

TEST(RelayEnvelope, Acknowledgement) {
    const auto ack = mobile::frames::write_ack(7, 1000);
    // 13 bytes: type byte 0x04, then the first argument as eight big-endian bytes (7 gives seven
    // zeros and 0x07), then the second argument as four big-endian bytes (1000 = 0x03E8).
    const std::array<std::uint8_t, 13> want{0x04, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0x00, 0x03, 0xE8};
    EXPECT_EQ(ack, want);
    // Only the low 32 bits of the length are sent.
    const auto big = mobile::frames::write_ack(~0ull, 0x1'0000'0005ull);
    // ~0 fills all eight bytes of the first field with 0xFF. The length 0x1_0000_0005 drops its
    // bit 32 and becomes 5.
    const std::array<std::uint8_t, 13> want_big{4,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0,    0,    0,    5};
    EXPECT_EQ(big, want_big);
}

TEST(RelayEnvelope, ReplyPayload) {
    const std::string json = R"({"ok":true})";
    const Bytes got = mobile::frames::write_reply_payload(
        200, 1767225600123ull, {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    // The status 200 = 0x00C8 takes two big-endian bytes and the time takes eight big-endian
    // bytes. The JSON text follows unchanged, with no length prefix or terminator.
    Bytes want{0x00, 0xC8, 0x00, 0x00, 0x01, 0x9B, 0x76, 0xDA, 0xA8, 0x7B};
    want.insert(want.end(), json.begin(), json.end());
    EXPECT_EQ(got, want);
}

}  // namespace
