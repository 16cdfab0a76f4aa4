// The phone link's relay envelopes and message frames. The bytes are records
// of a 2-byte big-endian length and that many bytes; a record whose first byte
// is odd is read as a relay envelope (the rest of it), any other record is
// pushed as a frame (the rest of it) into one reassembler. Every refusal must
// be one of the reassembler's texts, the limits must hold, and an envelope
// read must write back to the same bytes.
#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz/target.h"
#include "mobile/frames.h"
#include "mobile/relay_envelope.h"

namespace fuzz {

namespace {

bool known_refusal(const std::string& text) {
    static constexpr std::string_view kTexts[] = {
        "invalid frame header",  "unknown frame kind",          "invalid frame size",
        "invalid single frame",  "too many messages in flight", "too much data in flight",
        "chunk without a start", "chunk out of order",          "message larger than announced",
        "message size mismatch",
    };
    return std::find(std::begin(kTexts), std::end(kTexts), text) != std::end(kTexts);
}

}  // namespace

std::string phone_frames(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    mobile::frames::Reassembler reassembler;
    while (at + 2 <= bytes.size()) {
        std::size_t n = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        n = std::min(n, bytes.size() - at);
        const std::span<const std::uint8_t> record(data + at, n);
        at += n;
        if (record.empty()) continue;
        const std::span<const std::uint8_t> rest = record.subspan(1);
        if (record[0] & 1) {
            auto envelope = mobile::frames::read_envelope(rest);
            if (!envelope.ok()) {
                if (rest.size() >= 25) return "a long envelope was refused";
                if (envelope.error().message != "relay frame too short") return "unknown envelope refusal";
                continue;
            }
            auto again = mobile::frames::write_envelope(envelope->type, envelope->bind, envelope->session,
                                                        envelope->payload);
            if (!again.ok()) return "the bind read does not write back";
            if (!std::equal(again->begin(), again->end(), rest.begin(), rest.end()))
                return "the envelope does not write back to its bytes";
            continue;
        }
        auto pushed = reassembler.push(rest);
        if (!pushed.ok() && !known_refusal(pushed.error().message)) return "unknown frame refusal";
        if (pushed.ok() && pushed->has_value() && (*pushed)->bytes.size() > mobile::frames::kMaxMessageBytes)
            return "a message above 8 MiB came out";
        if (reassembler.partial_count() > mobile::frames::kMaxPartialMessages)
            return "more than 16 partial messages";
    }
    return "";
}

}  // namespace fuzz
