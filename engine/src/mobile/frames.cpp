/*
 * Splits messages into version-1 frames with a 16-byte big-endian header, and joins them again.
 * chunk_message builds each frame in one buffer of its final size. Reassembler::push checks the
 * header and limits and returns a single-frame message at once. For longer messages it keeps a
 * Partial per id, which must receive chunks 0 to count-1 in order. announced_ is the sum of the
 * totals of all open messages.
 */
#include "mobile/frames.h"

#include <algorithm>

#include "mobile/byte_order.h"

namespace mobile::frames {

std::size_t chunk_count(std::size_t length) {
    // This is ceiling division: 65,503 bytes take 1 frame and 65,504 take 2. An empty message
    // still gets one frame with an empty payload.
    return length == 0 ? 1 : (length + kMaxChunkBytes - 1) / kMaxChunkBytes;
}

std::vector<Bytes> chunk_message(std::uint8_t kind, std::uint32_t message_id,
                                 std::span<const std::uint8_t> message) {
    const std::size_t n = chunk_count(message.size());
    std::vector<Bytes> frames;
    frames.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // For 100,000 bytes, chunk 0 covers bytes 0 to 65,502 and chunk 1 covers the remaining
        // 34,497.
        const std::size_t begin = i * kMaxChunkBytes;
        const std::size_t end = std::min(message.size(), begin + kMaxChunkBytes);
        Bytes frame(kHeaderBytes + (end - begin));
        frame[0] = kVersion;
        frame[1] = kind;
        frame[2] = 0;
        frame[3] = 0;
        put_be32(frame.data() + 4, message_id);
        put_be16(frame.data() + 8, static_cast<std::uint16_t>(i));
        put_be16(frame.data() + 10, static_cast<std::uint16_t>(n));
        // Every frame repeats the whole message's length, so the receiver can check each chunk
        // against the first.
        put_be32(frame.data() + 12, static_cast<std::uint32_t>(message.size()));
        std::copy(message.begin() + begin, message.begin() + end, frame.begin() + kHeaderBytes);
        frames.push_back(std::move(frame));
    }
    return frames;
}

pv::Result<std::optional<Message>> Reassembler::push(std::span<const std::uint8_t> frame) {
    if (frame.size() < kHeaderBytes || frame[0] != kVersion || frame[2] != 0 || frame[3] != 0)
        return pv::Error("invalid frame header");
    const std::uint8_t kind = frame[1];
    if (kind == 0 || kind > kLastKind) return pv::Error("unknown frame kind");
    const std::uint32_t id = get_be32(frame.data() + 4);
    const std::uint16_t index = get_be16(frame.data() + 8);
    const std::uint16_t count = get_be16(frame.data() + 10);
    const std::uint32_t total = get_be32(frame.data() + 12);
    if (count == 0 || frame.size() > kMaxFrameBytes || total > kMaxMessageBytes)
        return pv::Error("invalid frame size");
    const std::span<const std::uint8_t> payload = frame.subspan(kHeaderBytes);

    if (count == 1) {
        // A lone frame needs no stored state; its index must be 0 and its payload exactly the
        // total.
        if (index != 0 || payload.size() != total) return pv::Error("invalid single frame");
        return std::optional<Message>(Message{id, kind, Bytes(payload.begin(), payload.end())});
    }

    if (index == 0) {
        // Index 0 opens a message. Its id must not already be open, and its total is counted
        // against the 16 MiB budget before it is stored.
        if (partial_.size() >= kMaxPartialMessages || partial_.contains(id))
            return pv::Error("too many messages in flight");
        if (announced_ + total > kMaxBytesInFlight) return pv::Error("too much data in flight");
        Partial p;
        p.kind = kind;
        p.count = count;
        p.total = total;
        p.bytes.reserve(total);
        partial_.emplace(id, std::move(p));
        announced_ += total;
    }

    auto it = partial_.find(id);
    if (it == partial_.end()) return pv::Error("chunk without a start");
    Partial& p = it->second;
    // A later chunk must repeat the kind, count and total and arrive at next_index. The chunk 0
    // just stored passes because next_index starts at 0.
    if (kind != p.kind || count != p.count || total != p.total || index != p.next_index)
        return pv::Error("chunk out of order");
    p.bytes.insert(p.bytes.end(), payload.begin(), payload.end());
    ++p.next_index;
    if (p.bytes.size() > p.total) return pv::Error("message larger than announced");
    if (p.next_index < p.count) return std::optional<Message>();

    Message done{id, p.kind, std::move(p.bytes)};
    // The mismatch is noted before erasing, so the id and its share of announced_ are released
    // whether or not the size matches.
    const bool short_of_total = done.bytes.size() != p.total;
    announced_ -= p.total;
    partial_.erase(it);
    if (short_of_total) return pv::Error("message size mismatch");
    return std::optional<Message>(std::move(done));
}

}  // namespace mobile::frames
