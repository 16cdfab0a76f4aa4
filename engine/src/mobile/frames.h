// Message frames: the plaintext of each Noise transport message between a
// phone and this computer. A frame is a 16-byte header and one chunk of a
// message (all integers big-endian):
//
//   0  version 1          1  kind 1..13        2  two zero bytes
//   4  message id (u32)   8  chunk index (u16) 10 chunk count (u16)
//   12 total length of the whole message (u32) 16 chunk payload
//
// The chunker splits a message into frames of at most 65,519 bytes (so each
// Noise message stays within 65,535); the reassembler of a phone session puts
// messages together again and refuses what breaks the limits below.
//
// Threads: the chunker keeps no state; a Reassembler belongs to one phone
// session and is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace mobile::frames {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::size_t kMaxChunkBytes = 65'503;           // payload of one frame
inline constexpr std::size_t kMaxFrameBytes = 65'519;           // header and payload
inline constexpr std::uint32_t kMaxMessageBytes = 8'388'608;    // 8 MiB
inline constexpr std::size_t kMaxPartialMessages = 16;          // per reassembler
inline constexpr std::uint64_t kMaxBytesInFlight = 16'777'216;  // announced totals, 16 MiB
inline constexpr std::uint8_t kVersion = 1;

// Frame kinds.
enum Kind : std::uint8_t {
    kCredential = 1,
    kRequest = 2,
    kReply = 3,
    kSubscribe = 4,
    kUnsubscribe = 5,
    kEvent = 6,
    kPairingWait = 7,
    kPairingDecision = 8,
    kPairingFinalize = 9,
    kPairingFinalized = 10,
    kPing = 11,
    kPong = 12,
    kCancel = 13,
};
inline constexpr std::uint8_t kLastKind = kCancel;

// One whole message.
struct Message {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    Bytes bytes;
};

// How many frames a message of `length` bytes takes: ceil(length / 65,503),
// and 1 for an empty message.
std::size_t chunk_count(std::size_t length);

// The frames of one message, in chunk order; each is built in one buffer of
// its final size. Never fails: the receiving side refuses messages above
// 8 MiB, not the chunker.
std::vector<Bytes> chunk_message(std::uint8_t kind, std::uint32_t message_id,
                                 std::span<const std::uint8_t> message);

// Puts messages together from their frames. Each refusal is an error whose
// message is one of the texts below; the frame is then not kept.
//   "invalid frame header"          fewer than 16 bytes, version not 1, reserved bytes not 0
//   "unknown frame kind"            kind 0 or above 13
//   "invalid frame size"            chunk count 0, a frame of 65,520 bytes or more, total above 8 MiB
//   "invalid single frame"          count 1 with index not 0 or payload length not the total
//   "too many messages in flight"   a first chunk with 16 partial messages, or with its id partial
//   "too much data in flight"       a first chunk raising the announced totals above 16 MiB
//   "chunk without a start"         a later chunk of an id that is not partial
//   "chunk out of order"            kind, count or total not the first chunk's, or not the next index
//   "message larger than announced" (the bytes stay appended)
//   "message size mismatch"         the last chunk came with fewer bytes than announced (the id is freed)
class Reassembler {
public:
    // A complete message, nothing yet (a chunk of a message still partial), or
    // the refusal.
    pv::Result<std::optional<Message>> push(std::span<const std::uint8_t> frame);

    // Messages begun and not yet complete.
    std::size_t partial_count() const { return partial_.size(); }

private:
    struct Partial {
        std::uint8_t kind = 0;
        std::uint16_t count = 0;
        std::uint32_t total = 0;
        Bytes bytes;  // one buffer, reserved for the announced total
        std::uint16_t next_index = 0;
    };

    std::unordered_map<std::uint32_t, Partial> partial_;
    std::uint64_t announced_ = 0;  // the totals of every partial message
};

}  // namespace mobile::frames
