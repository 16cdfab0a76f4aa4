// The Noise channel of one phone session: Noise_XX_25519_ChaChaPoly_BLAKE2b
// with this computer always the responder and the phone the initiator.
//
//   responder(static key, prologue)            -> HandshakeState
//   handshake_step(state, phone's message 1)   -> Reply: our message 2 (e, ee, s, es)
//   handshake_step(state, phone's message 3)   -> Done: transport, the phone's static key, the hash
//   encrypt / decrypt                          -> one transport message each way, nonces counting up
//
// Our own handshake payloads are empty; the phone's are read and dropped.
// Every handshake and transport message is at most 65,535 bytes, tag included.
// A failed step drops the handshake state. Keys are wiped when dropped and
// never appear in an error text.
//
// Threads: a state belongs to one phone session and is used by one thread at
// a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "common/result.h"
#include "mobile/noise_symmetric.h"

namespace mobile::noise {

inline constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_BLAKE2b";

struct Keypair {
    Key secret{};
    Key public_key{};
    ~Keypair();
};

// A fresh X25519 key pair from the system random source.
pv::Result<Keypair> generate_keypair();

// The responder's handshake between the phone's first and third message.
class HandshakeState {
public:
    HandshakeState(HandshakeState&&) = default;
    HandshakeState& operator=(HandshakeState&&) = default;
    ~HandshakeState();

private:
    friend pv::Result<HandshakeState> responder(std::span<const std::uint8_t>, std::span<const std::uint8_t>);
    friend struct Stepper;
    HandshakeState() : symmetric_(kProtocolName) {}

    SymmetricState symmetric_;
    Key s_{};      // our static private key
    Key s_pub_{};  // and its public half
    Key e_{};      // our ephemeral private key, made when writing message 2
    Key e_pub_{};
    Key re_{};  // the phone's ephemeral public key
    int messages_read_ = 0;
};

// The two cipher states after the handshake: one to send with, one to
// receive with, each with its own nonce counter.
class TransportState {
public:
    // A state that sends with `send_key` and receives with `receive_key`
    // (both nonces at 0); the handshake makes them, this is for a pair of
    // states set up by hand.
    static TransportState from_keys(std::span<const std::uint8_t, kKeyBytes> send_key,
                                    std::span<const std::uint8_t, kKeyBytes> receive_key);

    std::uint64_t sending_nonce() const { return send_.nonce(); }
    std::uint64_t receiving_nonce() const { return receive_.nonce(); }

private:
    friend struct Stepper;
    friend pv::Result<Bytes> encrypt(TransportState&, std::span<const std::uint8_t>);
    friend pv::Status encrypt_into(TransportState&, std::span<const std::uint8_t>, Bytes&);
    friend pv::Result<Bytes> decrypt(TransportState&, std::span<const std::uint8_t>);
    friend pv::Status decrypt_into(TransportState&, std::span<const std::uint8_t>, Bytes&);
    TransportState(CipherState send, CipherState receive) : send_(send), receive_(receive) {}

    CipherState send_;
    CipherState receive_;
};

struct Reply {
    HandshakeState state;  // still in progress
    Bytes message;         // to send to the phone
};

struct Done {
    TransportState transport;
    Bytes remote_static;  // the phone's static public key as received (empty when none)
    Hash handshake_hash{};
};

using HandshakeStep = std::variant<Reply, Done>;

// A fresh responder state with our static private key (32 bytes) and the
// prologue. Errors: "static key must be 32 bytes", or the crypto library's.
pv::Result<HandshakeState> responder(std::span<const std::uint8_t> static_private,
                                     std::span<const std::uint8_t> prologue);

// Reads the phone's next handshake message and either answers it or ends the
// handshake. Error: "noise handshake failed: " followed by what went wrong
// ("message too long", "message too short", "authentication failed", "invalid
// public key"); the state is gone then.
pv::Result<HandshakeStep> handshake_step(HandshakeState state, std::span<const std::uint8_t> message);

// The six-digit code both sides show: the first four bytes of the handshake
// hash as a big-endian number, modulo 1,000,000, zero-padded. `hash` holds
// at least four bytes.
std::string pairing_code(std::span<const std::uint8_t> hash);

// One transport message: the plaintext's length plus 16. Error: "message too
// large" above 65,519 plaintext bytes, or "nonce exhausted".
pv::Result<Bytes> encrypt(TransportState& transport, std::span<const std::uint8_t> plaintext);
// The same, appended to `out`.
pv::Status encrypt_into(TransportState& transport, std::span<const std::uint8_t> plaintext, Bytes& out);

// The plaintext of one transport message. Error: "decrypt failed: " followed
// by "message too short", "message too long", "authentication failed" or
// "nonce exhausted"; the receiving nonce moves on only on success.
pv::Result<Bytes> decrypt(TransportState& transport, std::span<const std::uint8_t> ciphertext);
// The same, appended to `out`.
pv::Status decrypt_into(TransportState& transport, std::span<const std::uint8_t> ciphertext, Bytes& out);

}  // namespace mobile::noise
