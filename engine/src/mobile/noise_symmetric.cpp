/*
 * Implements the hash, HMAC, HKDF, cipher state and symmetric state used by the handshake and
 * transport, on libsodium's BLAKE2b and ChaCha20-Poly1305 IETF. hmac and hkdf2 are built on hash2.
 * SymmetricState keeps the chaining key ck_ and the handshake hash h_, and feeds mix_key's output
 * into its CipherState. It uses h_ as the associated data in encrypt_and_hash and
 * decrypt_and_hash, and split derives the two transport cipher states from ck_. Secrets held in
 * temporaries are wiped with sodium_memzero before returning.
 */
#include "mobile/noise_symmetric.h"

#include <sodium.h>

#include <algorithm>

namespace mobile::noise {

namespace {

// HMAC pads or hashes its key to this block size.
constexpr std::size_t kBlockBytes = 128;                 // BLOCKLEN of BLAKE2b
// A counter equal to this is refused, so the largest nonce ever used is one below it.
constexpr std::uint64_t kLastNonce = ~std::uint64_t{0};  // reserved by the framework

// Example: n = 1 gives 00 00 00 00 01 00 00 00 00 00 00 00, with the counter little-endian in the
// last eight bytes.
void nonce_bytes(std::uint64_t n, unsigned char out[crypto_aead_chacha20poly1305_IETF_NPUBBYTES]) {
    std::fill(out, out + 4, 0);
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<unsigned char>(n >> (8 * i));
}

}  // namespace

pv::Status start_crypto() {
    // As a function-local static, sodium_init runs once, even with concurrent callers; later calls
    // reuse its result, and a negative result means failure.
    static const int started = ::sodium_init();
    if (started < 0) return pv::Error("the crypto library did not start");
    return pv::ok();
}

// Unkeyed BLAKE2b with 64-byte output, fed a and then b, so the two are never joined in one
// buffer.
Hash hash2(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, kHashBytes);
    crypto_generichash_update(&st, a.data(), a.size());
    crypto_generichash_update(&st, b.data(), b.size());
    Hash out{};
    crypto_generichash_final(&st, out.data(), out.size());
    return out;
}

Hash hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> part1,
          std::span<const std::uint8_t> part2) {
    std::array<std::uint8_t, kBlockBytes> block{};
    // Keys longer than a 128-byte block are hashed to 64 bytes; shorter ones are zero-padded to a
    // full block.
    if (key.size() > kBlockBytes) {
        crypto_generichash(block.data(), kHashBytes, key.data(), key.size(), nullptr, 0);
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kBlockBytes> pad{};
    // The inner pad is the block XOR 0x36, hashed ahead of the parts.
    for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x36;
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, kHashBytes);
    crypto_generichash_update(&st, pad.data(), pad.size());
    crypto_generichash_update(&st, part1.data(), part1.size());
    crypto_generichash_update(&st, part2.data(), part2.size());
    Hash inner{};
    crypto_generichash_final(&st, inner.data(), inner.size());
    // The same buffer is reused for the outer pad (XOR 0x5c), which is hashed ahead of the inner
    // digest.
    for (std::size_t i = 0; i < kBlockBytes; ++i) pad[i] = block[i] ^ 0x5c;
    Hash out = hash2(pad, inner);
    sodium_memzero(block.data(), block.size());
    sodium_memzero(pad.data(), pad.size());
    sodium_memzero(inner.data(), inner.size());
    return out;
}

std::pair<Hash, Hash> hkdf2(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> ikm) {
    // temp = HMAC(chaining key, ikm) is the key for both outputs.
    Hash temp = hmac(chaining_key, ikm);
    static constexpr std::uint8_t kOne[] = {0x01};
    static constexpr std::uint8_t kTwo[] = {0x02};
    Hash out1 = hmac(temp, kOne);
    // The second output chains the first: HMAC(temp, out1 || 0x02).
    Hash out2 = hmac(temp, out1, kTwo);
    sodium_memzero(temp.data(), temp.size());
    return {out1, out2};
}

// --- CipherState ---

CipherState::~CipherState() { sodium_memzero(k_.data(), k_.size()); }

// The nonce restarts at 0, so every mix_key re-key restarts the count.
void CipherState::initialize_key(std::span<const std::uint8_t, kKeyBytes> key) {
    std::copy(key.begin(), key.end(), k_.begin());
    has_key_ = true;
    n_ = 0;
}

pv::Status CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad,
                                        std::span<const std::uint8_t> plaintext, Bytes& out) {
    // Before the first mix_key, handshake fields pass in the clear, with no tag.
    if (!has_key_) {
        out.insert(out.end(), plaintext.begin(), plaintext.end());
        return pv::ok();
    }
    if (n_ == kLastNonce) return pv::Error("nonce exhausted");
    unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    nonce_bytes(n_, nonce);
    const std::size_t at = out.size();
    // Room for ciphertext plus tag is made first, then trimmed to what was written.
    out.resize(at + plaintext.size() + kTagBytes);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + at, &written, plaintext.data(), plaintext.size(),
                                              ad.data(), ad.size(), nullptr, nonce, k_.data());
    out.resize(at + written);
    // The nonce advances only after a successful encryption.
    ++n_;
    return pv::ok();
}

pv::Status CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad,
                                        std::span<const std::uint8_t> ciphertext, Bytes& out) {
    if (!has_key_) {
        out.insert(out.end(), ciphertext.begin(), ciphertext.end());
        return pv::ok();
    }
    // A ciphertext shorter than a tag is refused before the size subtraction below.
    if (ciphertext.size() < kTagBytes) return pv::Error("message too short");
    if (n_ == kLastNonce) return pv::Error("nonce exhausted");
    unsigned char nonce[crypto_aead_chacha20poly1305_IETF_NPUBBYTES];
    nonce_bytes(n_, nonce);
    const std::size_t at = out.size();
    out.resize(at + ciphertext.size() - kTagBytes);
    unsigned long long written = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data() + at, &written, nullptr, ciphertext.data(),
                                                  ciphertext.size(), ad.data(), ad.size(), nonce,
                                                  k_.data()) != 0) {
        // Any unauthenticated plaintext is wiped and `out` returns to its earlier size, so bytes
        // the caller already held stay intact and the nonce stays put.
        sodium_memzero(out.data() + at, out.size() - at);
        out.resize(at);
        return pv::Error("authentication failed");
    }
    out.resize(at + written);
    ++n_;
    return pv::ok();
}

// --- SymmetricState ---

SymmetricState::SymmetricState(std::string_view protocol_name) {
    // Names of up to 64 bytes are copied into h_ and zero-padded; longer names are hashed. The
    // 33-character XX protocol name is copied.
    if (protocol_name.size() <= kHashBytes) {
        std::copy(protocol_name.begin(), protocol_name.end(), h_.begin());
    } else {
        crypto_generichash(h_.data(), h_.size(), reinterpret_cast<const unsigned char*>(protocol_name.data()),
                           protocol_name.size(), nullptr, 0);
    }
    // The chaining key starts equal to the initial hash.
    ck_ = h_;
}

SymmetricState::~SymmetricState() { sodium_memzero(ck_.data(), ck_.size()); }

void SymmetricState::mix_hash(std::span<const std::uint8_t> data) { h_ = hash2(h_, data); }

void SymmetricState::mix_key(std::span<const std::uint8_t> input_key_material) {
    // The first output becomes the new chaining key; the first 32 bytes of the second become the
    // cipher key.
    auto [ck, temp_k] = hkdf2(ck_, input_key_material);
    ck_ = ck;
    cipher_.initialize_key(std::span<const std::uint8_t, kKeyBytes>(temp_k.data(), kKeyBytes));
    sodium_memzero(ck.data(), ck.size());
    sodium_memzero(temp_k.data(), temp_k.size());
}

pv::Status SymmetricState::encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out) {
    // Only the bytes appended by this call (ciphertext and tag) are mixed in, not what `out` held
    // before.
    const std::size_t at = out.size();
    PV_TRY(cipher_.encrypt_with_ad(h_, plaintext, out));
    mix_hash(std::span<const std::uint8_t>(out).subspan(at));
    return pv::ok();
}

pv::Status SymmetricState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out) {
    PV_TRY(cipher_.decrypt_with_ad(h_, ciphertext, out));
    // The ciphertext as received is hashed, not the plaintext, so both sides mix the same bytes.
    mix_hash(ciphertext);
    return pv::ok();
}

std::pair<CipherState, CipherState> SymmetricState::split() const {
    // Empty input key material; k1 is the initiator's sending key, k2 the responder's.
    auto [k1, k2] = hkdf2(ck_, {});
    std::pair<CipherState, CipherState> out{
        CipherState(std::span<const std::uint8_t, kKeyBytes>(k1.data(), kKeyBytes)),
        CipherState(std::span<const std::uint8_t, kKeyBytes>(k2.data(), kKeyBytes))};
    sodium_memzero(k1.data(), k1.size());
    sodium_memzero(k2.data(), k2.size());
    return out;
}

}  // namespace mobile::noise
