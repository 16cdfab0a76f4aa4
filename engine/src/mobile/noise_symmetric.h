// The Noise framework's building blocks (revision 34) for the suite
// 25519_ChaChaPoly_BLAKE2b, on libsodium: BLAKE2b with 64-byte output, HMAC
// and HKDF over it, the cipher state (ChaCha20-Poly1305 IETF with the nonce as
// four zero bytes and a 64-bit little-endian counter) and the symmetric state
// of a handshake (chaining key, handshake hash, cipher state).
//
// Every key is wiped when its holder is dropped. Used by mobile/noise.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mobile::noise {

inline constexpr std::size_t kHashBytes = 64;  // HASHLEN of BLAKE2b
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMaxMessageBytes = 65'535;

using Hash = std::array<std::uint8_t, kHashBytes>;
using Key = std::array<std::uint8_t, kKeyBytes>;
using Bytes = std::vector<std::uint8_t>;

// Starts libsodium once for the process. Error: "the crypto library did not start".
pv::Status start_crypto();

// HASH(a || b).
Hash hash2(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// HMAC-BLAKE2b of the concatenated parts.
Hash hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> part1,
          std::span<const std::uint8_t> part2 = {});

// HKDF(chaining key, input key material) with two outputs.
std::pair<Hash, Hash> hkdf2(std::span<const std::uint8_t> chaining_key, std::span<const std::uint8_t> ikm);

class CipherState {
public:
    CipherState() = default;
    explicit CipherState(std::span<const std::uint8_t, kKeyBytes> key) { initialize_key(key); }
    CipherState(const CipherState&) = default;
    CipherState& operator=(const CipherState&) = default;
    ~CipherState();

    void initialize_key(std::span<const std::uint8_t, kKeyBytes> key);
    bool has_key() const { return has_key_; }
    std::uint64_t nonce() const { return n_; }

    // Appends the ciphertext of `plaintext` (with its 16-byte tag; the
    // plaintext itself while there is no key) to `out`. Error: "nonce exhausted".
    pv::Status encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                               Bytes& out);

    // Appends the plaintext of `ciphertext` to `out`; the nonce moves on only
    // on success. Errors: "message too short", "authentication failed",
    // "nonce exhausted".
    pv::Status decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                               Bytes& out);

private:
    Key k_{};
    bool has_key_ = false;
    std::uint64_t n_ = 0;
};

class SymmetricState {
public:
    explicit SymmetricState(std::string_view protocol_name);
    SymmetricState(const SymmetricState&) = default;
    SymmetricState& operator=(const SymmetricState&) = default;
    ~SymmetricState();

    void mix_hash(std::span<const std::uint8_t> data);
    void mix_key(std::span<const std::uint8_t> input_key_material);
    pv::Status encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out);
    pv::Status decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out);
    bool has_key() const { return cipher_.has_key(); }
    const Hash& handshake_hash() const { return h_; }

    // The initiator's sending cipher (c1) and the responder's (c2).
    std::pair<CipherState, CipherState> split() const;

private:
    Hash ck_{};
    Hash h_{};
    CipherState cipher_;
};

}  // namespace mobile::noise
