// The relay's binary WebSocket messages. Each names one phone connection and
// carries a payload (all integers big-endian):
//
//   0  envelope type   1  bind: the phone's UUID, 16 bytes in text order
//   17 session number (u64)   25 payload (may be empty)
//
// Read from the relay: 1 the phone connected, 2 it disconnected, 3 data from
// it. Written by this computer: 2 close the phone's connection (payload: a
// 2-byte close code), 3 data to the phone. Every message that reads as an
// envelope is answered with a 13-byte acknowledgement (not an envelope):
// 4, the session number, the low 32 bits of the message's length.
//
// Also here: the payload of a reply frame (kind 3): the status (u16), the time
// sent in Unix milliseconds (u64) and the reply's JSON.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "mobile/frames.h"

namespace mobile::frames {

inline constexpr std::size_t kEnvelopeHeaderBytes = 25;
inline constexpr std::size_t kAckBytes = 13;

enum EnvelopeType : std::uint8_t {
    kConnected = 1,     // relay to host
    kDisconnected = 2,  // relay to host
    kClose = 2,         // host to relay: close this phone's connection
    kData = 3,          // both ways
    kAck = 4,           // the first byte of an acknowledgement
};

struct Envelope {
    std::uint8_t type = 0;
    std::string bind;  // canonical lower-case UUID text
    std::uint64_t session = 0;
    Bytes payload;
};

// Reads one binary message. Error: "relay frame too short" below 25 bytes.
pv::Result<Envelope> read_envelope(std::span<const std::uint8_t> message);

// The 25-byte header and the payload in one buffer. Error: "not a canonical
// lowercase UUID: <bind>" unless the bind is canonical UUID text (a text that
// is no UUID at all gives the UUID reader's message).
pv::Result<Bytes> write_envelope(std::uint8_t type, std::string_view bind, std::uint64_t session,
                                 std::span<const std::uint8_t> payload);

// The acknowledgement of a binary message of `message_length` bytes.
std::array<std::uint8_t, kAckBytes> write_ack(std::uint64_t session, std::uint64_t message_length);

// A reply frame's body: status, sent-at milliseconds and the JSON bytes.
Bytes write_reply_payload(std::uint16_t status, std::uint64_t sent_at_ms, std::span<const std::uint8_t> json);

}  // namespace mobile::frames
