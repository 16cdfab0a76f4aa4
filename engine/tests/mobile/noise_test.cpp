// The Noise channel's own checks: the binding input, the key comparison, the
// pairing code and what happens to messages of the wrong size or content.
// The handshake itself is checked against another implementation in
// noise_interop_test.cpp.
#include "mobile/noise.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "mobile/binding.h"

namespace {

using mobile::noise::Bytes;

// The cases pin down how the code is made from the hash: its first four bytes are read most
// significant first, reduced modulo 1,000,000 and zero-padded to six digits. For example,
// 0x0000106B is 4203, giving "004203", and 0xFFFFFFFF is 4,294,967,295, giving "967295".
TEST(Noise, PairingCode) {
    struct Case {
        std::array<std::uint8_t, 4> first;
        const char* want;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x10, 0x6B}, "004203"}, {{0xFF, 0xFF, 0xFF, 0xFF}, "967295"},
        {{0x00, 0x00, 0x00, 0x00}, "000000"}, {{0x00, 0x0F, 0x42, 0x40}, "000000"},  // exactly 1,000,000
        {{0x00, 0x0F, 0x42, 0x3F}, "999999"},
    };
    for (const auto& c : cases) {
        mobile::noise::Hash h{};
        std::copy(c.first.begin(), c.first.end(), h.begin());
        h[4] = 0x99;  // only the first four bytes count
        EXPECT_EQ(mobile::noise::pairing_code(h), c.want);
    }
}

// Only two equal 32-byte keys that are not all zero compare equal. An all-zero key fails even
// against itself, and a wrong length on either side fails even when both sides match byte for
// byte.
TEST(Noise, KeysEqual) {
    const Bytes zero(32, 0);
    Bytes key(32, 0);
    // Setting only the last byte makes the key non-zero, while "other" differs from it in the
    // first byte, so a difference at each end of the key is checked.
    key[31] = 1;
    Bytes other = key;
    other[0] = 0x80;
    struct Case {
        const char* name;
        Bytes a, b;
        bool want;
    };
    const Case cases[] = {
        {"zero against zero", zero, zero, false},
        {"zero against a key", zero, key, false},
        {"a key against zero", key, zero, false},
        {"the same key", key, key, true},
        {"first byte differs", other, key, false},
        {"31 bytes against 32", Bytes(key.begin(), key.end() - 1), key, false},
        {"31 bytes against 31", Bytes(key.begin(), key.end() - 1), Bytes(key.begin(), key.end() - 1), false},
        {"33 bytes", Bytes(33, 1), Bytes(33, 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(mobile::host::keys_equal(c.a, c.b), c.want) << c.name;
}

// The expected input is the 16-character label, the 16 bytes of the host UUID, the 16 bytes of the
// phone UUID, then the number as 8 bytes, most significant first.
TEST(Noise, BindingInput) {
    auto b = mobile::host::binding_input("00112233-4455-6677-8899-aabbccddeeff",
                                         "ffeeddcc-bbaa-9988-7766-554433221100", 0x0102030405060708ull);
    ASSERT_TRUE(b.ok());
    std::string want = "vesmark-remote/1";
    // The host UUID 00112233-…-aabbccddeeff decodes to the bytes 0x00, 0x11, …, 0xff, which is
    // 0x11 times each index.
    for (int i = 0; i < 16; ++i) want += static_cast<char>(0x11 * i);
    // The phone UUID is the same 16 bytes in reverse order.
    for (int i = 15; i >= 0; --i) want += static_cast<char>(0x11 * i);
    // 0x0102030405060708 appears as the bytes 01 through 08, most significant first.
    for (int i = 1; i <= 8; ++i) want += static_cast<char>(i);
    EXPECT_EQ(std::string(b->begin(), b->end()), want);

    struct Case {
        const char* host;
        const char* phone;
        std::string want;
    };
    // Uppercase hex and a "urn:uuid:" prefix are both refused, with the input quoted in the error.
    // An empty string fails the length check instead.
    const Case cases[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", "ffeeddcc-bbaa-9988-7766-554433221100",
         "not a canonical lowercase UUID: 00112233-4455-6677-8899-AABBCCDDEEFF"},
        {"00112233-4455-6677-8899-aabbccddeeff", "urn:uuid:ffeeddcc-bbaa-9988-7766-554433221100",
         "not a canonical lowercase UUID: urn:uuid:ffeeddcc-bbaa-9988-7766-554433221100"},
        {"00112233-4455-6677-8899-aabbccddeeff", "",
         "invalid UUID length: expected 32 or 36 hex digits, found 0 characters"},
    };
    for (const auto& c : cases) {
        auto got = mobile::host::binding_input(c.host, c.phone, 1);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().full_text(), c.want);
    }
}

// Each call makes a fresh random keypair and a fresh responder. The 56 bytes are as long as a
// binding_input result: 16 for the label, 32 for the two UUIDs and 8 for the number.
mobile::noise::HandshakeState fresh_responder() {
    auto kp = mobile::noise::generate_keypair();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(kp.ok());
    auto st = mobile::noise::responder(kp->secret, Bytes(56, 1));
    EXPECT_TRUE(st.ok());
    // Moves the handshake state out of the result, since each handshake_step call takes its state
    // by value.
    return std::move(st).value();
}

// A first message under 32 bytes is too short. Anything from 32 up to the 65,535-byte Noise limit
// gets a Reply, and one byte more is too long.
TEST(Noise, HandshakeMessageSizes) {
    struct Case {
        const char* name;
        std::size_t size;
        std::string want;  // "" the step answers
    };
    const Case cases[] = {
        {"empty", 0, "noise handshake failed: message too short"},
        {"31 bytes", 31, "noise handshake failed: message too short"},
        {"a bare ephemeral key", 32, ""},
        {"the largest message", 65'535, ""},
        {"one byte more", 65'536, "noise handshake failed: message too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes message(c.size, 0x42);  // any 32 bytes are a public key to X25519
        auto step = mobile::noise::handshake_step(fresh_responder(), message);
        if (c.want.empty()) {
            ASSERT_TRUE(step.ok()) << step.error().full_text();
            // A successful first step answers with a Reply, which carries the state for the next
            // step.
            EXPECT_TRUE(std::holds_alternative<mobile::noise::Reply>(*step));
        } else {
            ASSERT_FALSE(step.ok());
            EXPECT_EQ(step.error().full_text(), c.want);
        }
    }
}

TEST(Noise, SmallOrderEphemeralKeyFails) {
    // The all-zero point gives an all-zero shared secret, which is refused.
    auto step = mobile::noise::handshake_step(fresh_responder(), Bytes(32, 0));
    ASSERT_FALSE(step.ok());
    EXPECT_EQ(step.error().message, "noise handshake failed: invalid public key");
}

// After a valid first exchange, a third message under 64 bytes is too short, and one of 64 bytes
// or more made of filler fails authentication.
TEST(Noise, ThirdMessageChecks) {
    for (std::size_t size : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{200}}) {
        SCOPED_TRACE(size);
        // Each size needs its own responder, because the step consumes the state it is given.
        auto step = mobile::noise::handshake_step(fresh_responder(), Bytes(32, 0x42));
        ASSERT_TRUE(step.ok());
        auto& reply = std::get<mobile::noise::Reply>(*step);
        auto last = mobile::noise::handshake_step(std::move(reply.state), Bytes(size, 7));
        ASSERT_FALSE(last.ok());
        EXPECT_EQ(last.error().message, size < 64 ? "noise handshake failed: message too short"
                                                  : "noise handshake failed: authentication failed");
    }
}

// A pair of transport states set up by hand, each sending to the other.
struct Pair {
    // a and b are built with crossed keys, so whatever a seals, b opens.
    mobile::noise::TransportState a, b;
};

Pair pair() {
    mobile::noise::Key k1{}, k2{};
    k1.fill(1);
    k2.fill(2);
    // The keys are swapped for b, so a's sending key is b's receiving key and the reverse.
    return {mobile::noise::TransportState::from_keys(k1, k2),
            mobile::noise::TransportState::from_keys(k2, k1)};
}

TEST(Noise, TransportSizes) {
    Pair p = pair();
    // 65,519 bytes of plaintext plus the 16-byte tag gives 65,535, the largest message allowed.
    auto largest = mobile::noise::encrypt(p.a, Bytes(65'519, 3));
    ASSERT_TRUE(largest.ok());
    EXPECT_EQ(largest->size(), 65'535u);
    auto opened = mobile::noise::decrypt(p.b, *largest);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, Bytes(65'519, 3));

    // 65,520 bytes would seal to 65,536, so the message is refused before encryption. The sending
    // nonce stays at 1, after the one successful message.
    auto too_large = mobile::noise::encrypt(p.a, Bytes(65'520, 3));
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().message, "message too large");
    EXPECT_EQ(p.a.sending_nonce(), 1u);

    struct Case {
        std::size_t size;
        std::string want;
    };
    // Fewer than 16 bytes cannot even hold the tag. Exactly 16 zero bytes reach the tag check and
    // fail it, and 65,536 bytes exceed the limit.
    const Case cases[] = {
        {0, "decrypt failed: message too short"},
        {15, "decrypt failed: message too short"},
        {16, "decrypt failed: authentication failed"},
        {65'536, "decrypt failed: message too long"},
    };
    for (const auto& c : cases) {
        auto got = mobile::noise::decrypt(p.b, Bytes(c.size, 0));
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, c.want) << c.size;
    }
    // No failure moved the receiving nonce: the next real message still reads.
    auto sealed = mobile::noise::encrypt(p.a, Bytes{1, 2, 3});
    ASSERT_TRUE(sealed.ok());
    auto read = mobile::noise::decrypt(p.b, *sealed);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, (Bytes{1, 2, 3}));
    // Two successful reads, the largest message and this one, leave the receiving nonce at 2.
    EXPECT_EQ(p.b.receiving_nonce(), 2u);
}

}  // namespace
