/*
 * Runs the responder side of an XX handshake on libsodium, then encrypts and decrypts transport
 * messages. responder builds a HandshakeState holding our static key and a symmetric state already
 * mixed with the prologue. handshake_step takes that state by value, and Stepper dispatches on
 * messages_read_: it reads message 1 and writes message 2, returning a Reply that hands the state
 * back, or it reads message 3 and splits into a TransportState, returning Done. Each call must get
 * the state returned by the previous one; on error the moved-in state is destroyed and its keys
 * are wiped. encrypt and decrypt use the transport's send and receive cipher states, each with its
 * own nonce.
 */
#include "mobile/noise.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

namespace mobile::noise {

namespace {

// X25519 public keys and shared secrets are 32 bytes, so this is also the length of the ephemeral
// key at the head of message 1.
constexpr std::size_t kDhBytes = 32;
// 65,535 minus the 16-byte tag gives 65,519, the largest plaintext whose transport message still
// fits the limit.
constexpr std::size_t kMaxPlaintextBytes = kMaxMessageBytes - kTagBytes;

pv::Error handshake_failed(std::string why) { return pv::Error("noise handshake failed: " + why); }

// X25519 of our private key and their public key. libsodium refuses a result
// of all zeros (a public key of small order).
pv::Status dh(const Key& secret, std::span<const std::uint8_t> their_public, Key& out) {
    // A key of the wrong length is refused before crypto_scalarmult reads 32 bytes from it.
    if (their_public.size() != kDhBytes) return pv::Error("invalid public key");
    // On refusal `out` is wiped, so no rejected result leaves this function.
    if (crypto_scalarmult(out.data(), secret.data(), their_public.data()) != 0) {
        sodium_memzero(out.data(), out.size());
        return pv::Error("invalid public key");
    }
    return pv::ok();
}

}  // namespace

// Only the private half needs wiping; the public key is not secret.
Keypair::~Keypair() { sodium_memzero(secret.data(), secret.size()); }

pv::Result<Keypair> generate_keypair() {
    // libsodium must be started before randombytes_buf and crypto_scalarmult_base are used.
    PV_TRY(start_crypto());
    Keypair kp;
    randombytes_buf(kp.secret.data(), kp.secret.size());
    if (crypto_scalarmult_base(kp.public_key.data(), kp.secret.data()) != 0)
        return pv::Error("cannot derive a public key");
    return kp;
}

// Wipes the static and ephemeral private keys; the symmetric state wipes its own chaining key in
// its destructor.
HandshakeState::~HandshakeState() {
    sodium_memzero(s_.data(), s_.size());
    sodium_memzero(e_.data(), e_.size());
}

TransportState TransportState::from_keys(std::span<const std::uint8_t, kKeyBytes> send_key,
                                         std::span<const std::uint8_t, kKeyBytes> receive_key) {
    // Each CipherState built from a key starts with its nonce at 0.
    return TransportState(CipherState(send_key), CipherState(receive_key));
}

pv::Result<HandshakeState> responder(std::span<const std::uint8_t> static_private,
                                     std::span<const std::uint8_t> prologue) {
    PV_TRY(start_crypto());
    if (static_private.size() != kKeyBytes) return pv::Error("static key must be 32 bytes");
    HandshakeState st;
    std::copy(static_private.begin(), static_private.end(), st.s_.begin());
    // The public half is derived now because message 2 sends it, encrypted.
    if (crypto_scalarmult_base(st.s_pub_.data(), st.s_.data()) != 0) return pv::Error("invalid static key");
    // The prologue goes into the handshake hash first, and that hash is the associated data of
    // every encrypted handshake field, so a different prologue on either side makes authentication
    // fail.
    st.symmetric_.mix_hash(prologue);
    return st;
}

// The two message steps of the responder's side of XX.
struct Stepper {
    // Message 1 (-> e): the phone's ephemeral key, then its payload in the clear.
    static pv::Status read_first(HandshakeState& st, std::span<const std::uint8_t> message) {
        // Message 1 must hold at least the 32-byte ephemeral key; whatever follows is the payload.
        if (message.size() < kDhBytes) return pv::Error("message too short");
        std::copy(message.begin(), message.begin() + kDhBytes, st.re_.begin());
        st.symmetric_.mix_hash(message.first(kDhBytes));
        Bytes payload;
        // No key exists yet, so the payload is copied unchanged but still mixed into the hash, and
        // then dropped.
        return st.symmetric_.decrypt_and_hash(message.subspan(kDhBytes), payload);
    }

    // Message 2 (<- e, ee, s, es) with an empty payload.
    static pv::Result<Bytes> write_second(HandshakeState& st) {
        // A fresh ephemeral key for every handshake.
        randombytes_buf(st.e_.data(), st.e_.size());
        if (crypto_scalarmult_base(st.e_pub_.data(), st.e_.data()) != 0)
            return pv::Error("cannot derive a public key");
        Bytes out;
        // 32 (e) + 32 (s) + 16 (tag on s) + 16 (tag on the empty payload) = 96 bytes.
        out.reserve(kDhBytes + kDhBytes + kTagBytes + kTagBytes);
        out.insert(out.end(), st.e_pub_.begin(), st.e_pub_.end());
        st.symmetric_.mix_hash(st.e_pub_);
        Key shared{};
        PV_TRY(dh(st.e_, st.re_, shared));  // ee
        st.symmetric_.mix_key(shared);
        // After ee a key exists, so our static key goes out encrypted: 32 bytes plus a 16-byte
        // tag.
        PV_TRY(st.symmetric_.encrypt_and_hash(st.s_pub_, out));  // s
        PV_TRY(dh(st.s_, st.re_, shared));                       // es
        st.symmetric_.mix_key(shared);
        sodium_memzero(shared.data(), shared.size());
        // The empty payload still yields a 16-byte tag that authenticates the whole transcript so
        // far.
        PV_TRY(st.symmetric_.encrypt_and_hash({}, out));
        return out;
    }

    // Message 3 (-> s, se): the phone's static key, then its payload.
    static pv::Result<Done> read_third(HandshakeState& st, std::span<const std::uint8_t> message) {
        // The sealed static key is 32 + 16 = 48 bytes; adding the payload's tag gives a minimum of
        // 64 bytes.
        constexpr std::size_t kSealedKey = kDhBytes + kTagBytes;
        if (message.size() < kSealedKey + kTagBytes) return pv::Error("message too short");
        Bytes rs;
        // On success `rs` holds the phone's 32-byte static public key.
        PV_TRY(st.symmetric_.decrypt_and_hash(message.first(kSealedKey), rs));
        Key shared{};
        // Our ephemeral private key with the phone's static public key.
        PV_TRY(dh(st.e_, rs, shared));  // se
        st.symmetric_.mix_key(shared);
        sodium_memzero(shared.data(), shared.size());
        Bytes payload;
        // The payload is authenticated, then dropped.
        PV_TRY(st.symmetric_.decrypt_and_hash(message.subspan(kSealedKey), payload));
        auto [c1, c2] = st.symmetric_.split();
        // The initiator sends with c1, so we receive with it.
        return Done{TransportState(c2, c1), std::move(rs), st.symmetric_.handshake_hash()};
    }

    static pv::Result<HandshakeStep> step(HandshakeState state, std::span<const std::uint8_t> message) {
        // Checked before either message is parsed.
        if (message.size() > kMaxMessageBytes) return handshake_failed("message too long");
        if (state.messages_read_ == 0) {
            if (auto st = read_first(state, message); !st.ok()) return handshake_failed(st.error().message);
            // Set before message 2 is written; if writing fails the state is dropped anyway.
            state.messages_read_ = 1;
            auto reply = write_second(state);
            if (!reply.ok()) return handshake_failed(reply.error().message);
            return HandshakeStep(Reply{std::move(state), std::move(reply).value()});
        }
        if (state.messages_read_ == 1) {
            auto done = read_third(state, message);
            if (!done.ok()) return handshake_failed(done.error().message);
            return HandshakeStep(std::move(done).value());
        }
        // Any other count is refused.
        return handshake_failed("handshake already finished");
    }
};

pv::Result<HandshakeStep> handshake_step(HandshakeState state, std::span<const std::uint8_t> message) {
    return Stepper::step(std::move(state), message);
}

// Example: hash bytes 00 01 E2 40 give 123,456, so "123456"; bytes 00 0F 42 40 give 1,000,000, so
// "000000".
std::string pairing_code(std::span<const std::uint8_t> hash) {
    const std::uint32_t v = (std::uint32_t{hash[0]} << 24) | (std::uint32_t{hash[1]} << 16) |
                            (std::uint32_t{hash[2]} << 8) | hash[3];
    char out[8];
    // Six digits plus the terminator fit the 8-byte buffer, because the value is below 1,000,000.
    std::snprintf(out, sizeof out, "%06u", static_cast<unsigned>(v % 1'000'000u));
    return out;
}

pv::Status encrypt_into(TransportState& transport, std::span<const std::uint8_t> plaintext, Bytes& out) {
    // A plaintext of 65,519 bytes gives a 65,535-byte message; one more byte is refused.
    if (plaintext.size() > kMaxPlaintextBytes) return pv::Error("message too large");
    return transport.send_.encrypt_with_ad({}, plaintext, out);
}

pv::Result<Bytes> encrypt(TransportState& transport, std::span<const std::uint8_t> plaintext) {
    Bytes out;
    out.reserve(plaintext.size() + kTagBytes);
    PV_TRY(encrypt_into(transport, plaintext, out));
    return out;
}

pv::Status decrypt_into(TransportState& transport, std::span<const std::uint8_t> ciphertext, Bytes& out) {
    // A ciphertext above the limit is refused before any nonce or key is touched.
    if (ciphertext.size() > kMaxMessageBytes) return pv::Error("decrypt failed: message too long");
    auto st = transport.receive_.decrypt_with_ad({}, ciphertext, out);
    if (!st.ok()) return pv::Error("decrypt failed: " + st.error().message);
    return pv::ok();
}

pv::Result<Bytes> decrypt(TransportState& transport, std::span<const std::uint8_t> ciphertext) {
    Bytes out;
    // The ciphertext's size is an upper bound: the plaintext is 16 bytes shorter.
    out.reserve(ciphertext.size());
    PV_TRY(decrypt_into(transport, ciphertext, out));
    return out;
}

}  // namespace mobile::noise
