// Message frames: the chunker's frame layout and the reassembler's limits and
// refusals, at the edges where an off-by-one would show.
#include "mobile/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mobile/byte_order.h"

namespace {

using mobile::frames::Bytes;
using mobile::frames::chunk_message;
using mobile::frames::Message;
using mobile::frames::Reassembler;

// The defaults make a valid single, empty frame of kind 2 with id 1. Cases override only the
// fields they test, using designated initialisers.
struct Header {
    std::uint8_t version = 1;
    std::uint8_t kind = 2;
    std::uint8_t reserved = 0;
    std::uint32_t id = 1;
    std::uint16_t index = 0;
    std::uint16_t count = 1;
    std::uint32_t total = 0;
};

// A frame with the header given and `payload` bytes of payload (each byte its
// offset's low bits).
Bytes frame(const Header& h, std::size_t payload) {
    // Header layout: version, kind, reserved byte, a zero byte, then id big-endian at offset 4,
    // index at 8, count at 10 and total at 12, with the payload from offset 16.
    Bytes f(16 + payload);
    f[0] = h.version;
    f[1] = h.kind;
    f[2] = h.reserved;
    f[3] = 0;
    mobile::put_be32(f.data() + 4, h.id);
    mobile::put_be16(f.data() + 8, h.index);
    mobile::put_be16(f.data() + 10, h.count);
    mobile::put_be32(f.data() + 12, h.total);
    for (std::size_t i = 0; i < payload; ++i) f[16 + i] = static_cast<std::uint8_t>(i);
    return f;
}

// "" for a complete message, "pending" for nothing yet, else the refusal.
std::string outcome(Reassembler& r, const Bytes& f) {
    // push returns a status holding an optional message. The message is empty while a multi-frame
    // message is still incomplete.
    auto got = r.push(f);
    if (!got.ok()) return got.error().message;
    return got->has_value() ? "" : "pending";
}

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The i/251 term stops the sequence repeating every 256 bytes, so a payload placed at a wrong
    // offset that is a multiple of 256 still compares unequal.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// A frame carries at most 65,503 payload bytes (65,519 with the header). So 65,504 bytes split as
// 65,503 + 1, giving frames of 65,519 and 17. 2·65,503 + 5 gives two full frames and one of 21. An
// empty message is still one header-only frame.
TEST(Frames, ChunkLayout) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> frame_sizes;
    };
    const Case cases[] = {
        {0, {16}},
        {1, {17}},
        {65'503, {65'519}},
        {65'504, {65'519, 17}},
        {2 * 65'503 + 5, {65'519, 65'519, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes msg = pattern(c.length);
        // The id's four bytes all differ, so a byte-order error would show in the id check.
        const auto frames = chunk_message(11, 0xA1B2C3D4, msg);
        ASSERT_EQ(frames.size(), c.frame_sizes.size());
        EXPECT_EQ(mobile::frames::chunk_count(c.length), frames.size());
        Bytes joined;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Bytes& f = frames[i];
            ASSERT_EQ(f.size(), c.frame_sizes[i]);
            EXPECT_EQ(f[0], 1);
            EXPECT_EQ(f[1], 11);
            EXPECT_EQ(f[2], 0);
            EXPECT_EQ(f[3], 0);
            EXPECT_EQ(mobile::get_be32(f.data() + 4), 0xA1B2C3D4u);
            // Every frame repeats the message's count and full total, while index counts up from
            // 0.
            EXPECT_EQ(mobile::get_be16(f.data() + 8), i);
            EXPECT_EQ(mobile::get_be16(f.data() + 10), frames.size());
            EXPECT_EQ(mobile::get_be32(f.data() + 12), c.length);
            // Joining the payloads in frame order must give back the exact message.
            joined.insert(joined.end(), f.begin() + 16, f.end());
        }
        EXPECT_EQ(joined, msg);
    }
}

TEST(Frames, RoundTrip) {
    // 300,000 bytes need five frames (four full frames plus 37,988 bytes), so four pendings come
    // before the completing push.
    for (std::size_t length : {0, 1, 65'503, 65'504, 300'000}) {
        SCOPED_TRACE(length);
        const Bytes msg = pattern(length);
        Reassembler r;
        const auto frames = chunk_message(3, 42, msg);
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(outcome(r, frames[i]), "pending");
        auto got = r.push(frames.back());
        ASSERT_TRUE(got.ok()) << got.error().message;
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ((*got)->id, 42u);
        EXPECT_EQ((*got)->kind, 3);
        EXPECT_EQ((*got)->bytes, msg);
        // A completed message must leave no partial state behind.
        EXPECT_EQ(r.partial_count(), 0u);
    }
}

// One frame into a fresh reassembler.
TEST(Frames, SingleFrameChecks) {
    struct Case {
        const char* name;
        Bytes frame;
        std::string want;  // "" accepted whole, "pending" a first chunk kept
    };
    // Kinds 1 to 13 are accepted. A frame may be at most 65,519 bytes, even as a single frame.
    // Totals may reach 8,388,608, which needs 129 chunks. A single frame's payload must equal
    // total exactly with index 0. A non-zero index with no first chunk is refused.
    const Case cases[] = {
        {"empty message", frame({.total = 0}, 0), ""},
        {"15 bytes", Bytes(15, 0), "invalid frame header"},
        {"version 2", frame({.version = 2}, 0), "invalid frame header"},
        {"reserved byte", frame({.reserved = 1}, 0), "invalid frame header"},
        {"kind 0", frame({.kind = 0}, 0), "unknown frame kind"},
        {"kind 13", frame({.kind = 13}, 0), ""},
        {"kind 14", frame({.kind = 14}, 0), "unknown frame kind"},
        {"count 0", frame({.count = 0}, 0), "invalid frame size"},
        {"frame of 65,519", frame({.count = 2, .total = 70'000}, 65'503), "pending"},
        {"frame of 65,520", frame({.count = 2, .total = 70'000}, 65'504), "invalid frame size"},
        {"single frame of 65,520", frame({.total = 65'504}, 65'504), "invalid frame size"},
        {"total 8,388,608", frame({.count = 129, .total = 8'388'608}, 65'503), "pending"},
        {"total 8,388,609", frame({.count = 129, .total = 8'388'609}, 65'503), "invalid frame size"},
        {"single one byte short", frame({.total = 10}, 9), "invalid single frame"},
        {"single one byte long", frame({.total = 10}, 11), "invalid single frame"},
        {"single with index 1", frame({.index = 1, .total = 3}, 3), "invalid single frame"},
        {"later chunk alone", frame({.index = 1, .count = 2, .total = 6}, 3), "chunk without a start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reassembler r;
        EXPECT_EQ(outcome(r, c.frame), c.want);
        // Only a kept first chunk creates a partial message; every refusal and every whole single
        // frame leave none.
        EXPECT_EQ(r.partial_count(), c.want == "pending" ? 1u : 0u);
    }
}

// The size limit is checked on every chunk, not only the first. Here it wins over the mismatch
// with the first chunk's total, which would otherwise be reported as out of order.
TEST(Frames, TotalAboveLimitOnLaterChunk) {
    Reassembler r;
    ASSERT_EQ(outcome(r, frame({.index = 0, .count = 129, .total = 8'388'608}, 65'503)), "pending");
    EXPECT_EQ(outcome(r, frame({.index = 1, .count = 129, .total = 8'388'609}, 65'503)),
              "invalid frame size");
}

// At most 16 messages may be partial. The first chunk of a 17th is refused while all 16 are still
// open.
TEST(Frames, SixteenMessagesInFlight) {
    Reassembler r;
    for (std::uint32_t id = 1; id <= 16; ++id)
        ASSERT_EQ(outcome(r, frame({.id = id, .count = 2, .total = 4}, 2)), "pending") << id;
    EXPECT_EQ(outcome(r, frame({.id = 17, .count = 2, .total = 4}, 2)), "too many messages in flight");
    // A single frame never counts against the partial messages, even with a partial id.
    EXPECT_EQ(outcome(r, frame({.id = 17, .total = 1}, 1)), "");
    // A single frame with id 3 completes at once even while a partial message with id 3 is open.
    EXPECT_EQ(outcome(r, frame({.id = 3, .total = 1}, 1)), "");
    EXPECT_EQ(r.partial_count(), 16u);
    // Finishing one frees a place, and partial message 3 was left as it was.
    EXPECT_EQ(outcome(r, frame({.id = 3, .index = 1, .count = 2, .total = 4}, 2)), "");
    EXPECT_EQ(outcome(r, frame({.id = 17, .count = 2, .total = 4}, 2)), "pending");
}

// Two partial messages announcing 8,388,608 bytes each reach the in-flight budget. A third
// announcing just 1 byte is refused although each has received only 65,503 bytes, so announced
// totals are what count.
TEST(Frames, SixteenMegabytesInFlight) {
    Reassembler r;
    ASSERT_EQ(outcome(r, frame({.id = 1, .count = 129, .total = 8'388'608}, 65'503)), "pending");
    ASSERT_EQ(outcome(r, frame({.id = 2, .count = 129, .total = 8'388'608}, 65'503)), "pending");
    EXPECT_EQ(outcome(r, frame({.id = 3, .count = 2, .total = 1}, 1)), "too much data in flight");
    // The refused message is not kept, so only the two earlier partials remain.
    EXPECT_EQ(r.partial_count(), 2u);
}

TEST(Frames, RepeatedFirstChunk) {
    Reassembler r;
    ASSERT_EQ(outcome(r, frame({.count = 3, .total = 9}, 3)), "pending");
    // With only one partial open, a second index-0 chunk for the same id is still refused with the
    // in-flight error. It does not restart the message.
    EXPECT_EQ(outcome(r, frame({.count = 3, .total = 9}, 3)), "too many messages in flight");
}

TEST(Frames, OutOfOrderChunkIsNotKept) {
    Reassembler r;
    const Bytes msg = pattern(9);
    auto chunk = [&](std::uint16_t i) {
        // Builds a header with no payload and appends bytes 3i to 3i + 2 of msg, so the chunks
        // joined in order give msg.
        Bytes f = frame({.index = i, .count = 3, .total = 9}, 0);
        f.insert(f.end(), msg.begin() + 3 * i, msg.begin() + 3 * i + 3);
        return f;
    };
    ASSERT_EQ(outcome(r, chunk(0)), "pending");
    // The skipped chunk 2 is refused without being stored or dropping the partial, so sending
    // chunk 1 and then chunk 2 still completes.
    EXPECT_EQ(outcome(r, chunk(2)), "chunk out of order");
    EXPECT_EQ(outcome(r, chunk(1)), "pending");
    auto got = r.push(chunk(2));
    ASSERT_TRUE(got.ok() && got->has_value());
    EXPECT_EQ((*got)->bytes, msg);
}

// A later chunk must carry the same kind, count and total as the first. Any difference is reported
// as out of order and leaves the partial waiting for a proper index 1.
TEST(Frames, LaterChunkMustMatchFirst) {
    struct Case {
        const char* name;
        Header later;
    };
    const Case cases[] = {
        {"another total", {.index = 1, .count = 3, .total = 10}},
        {"another count", {.index = 1, .count = 4, .total = 9}},
        {"another kind", {.kind = 4, .index = 1, .count = 3, .total = 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reassembler r;
        ASSERT_EQ(outcome(r, frame({.count = 3, .total = 9}, 3)), "pending");
        EXPECT_EQ(outcome(r, frame(c.later, 3)), "chunk out of order");
        EXPECT_EQ(outcome(r, frame({.index = 1, .count = 3, .total = 9}, 3)), "pending");
    }
}

// With total 10, chunks of 3 + 3 reach the last chunk at 6 bytes and fail. That failure drops the
// partial, so id 5 can start again and 5 + 5 completes.
TEST(Frames, SizeMismatchFreesTheId) {
    Reassembler r;
    ASSERT_EQ(outcome(r, frame({.id = 5, .count = 2, .total = 10}, 3)), "pending");
    EXPECT_EQ(outcome(r, frame({.id = 5, .index = 1, .count = 2, .total = 10}, 3)), "message size mismatch");
    EXPECT_EQ(r.partial_count(), 0u);
    EXPECT_EQ(outcome(r, frame({.id = 5, .count = 2, .total = 10}, 5)), "pending");
    EXPECT_EQ(outcome(r, frame({.id = 5, .index = 1, .count = 2, .total = 10}, 5)), "");
}

TEST(Frames, LargerThanAnnounced) {
    Reassembler r;
    ASSERT_EQ(outcome(r, frame({.count = 3, .total = 4}, 3)), "pending");
    // After 3 bytes of a 4-byte total, a second 3-byte chunk would reach 6, so it is refused.
    EXPECT_EQ(outcome(r, frame({.index = 1, .count = 3, .total = 4}, 3)), "message larger than announced");
    // The partial message stays, its index moved on.
    EXPECT_EQ(r.partial_count(), 1u);
    // The partial now expects index 2, so even an empty retry of index 1 is out of order.
    EXPECT_EQ(outcome(r, frame({.index = 1, .count = 3, .total = 4}, 0)), "chunk out of order");
}

}  // namespace
