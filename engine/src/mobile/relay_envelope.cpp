/*
 * Encodes and decodes the relay's binary framing. read_envelope splits a message at the fixed
 * 25-byte header, and write_envelope builds the same layout. write_ack and write_reply_payload
 * build the fixed-size acknowledgement and the reply body.
 */
#include "mobile/relay_envelope.h"

#include <algorithm>

#include "mobile/byte_order.h"
#include "mobile/uuid_text.h"

namespace mobile::frames {

pv::Result<Envelope> read_envelope(std::span<const std::uint8_t> message) {
    // Only the length is checked: the type byte is handed on as read, and any payload length from
    // zero up is accepted.
    if (message.size() < kEnvelopeHeaderBytes) return pv::Error("relay frame too short");
    Envelope e;
    e.type = message[0];
    host::UuidBytes bind{};
    // Bytes 1 to 16 are the bind, turned into UUID text; bytes 17 to 24 are the session.
    std::copy(message.begin() + 1, message.begin() + 17, bind.begin());
    e.bind = host::uuid_text(bind);
    e.session = get_be64(message.data() + 17);
    e.payload.assign(message.begin() + kEnvelopeHeaderBytes, message.end());
    return e;
}

pv::Result<Bytes> write_envelope(std::uint8_t type, std::string_view bind, std::uint64_t session,
                                 std::span<const std::uint8_t> payload) {
    // A bind that is not canonical fails before anything is allocated.
    const host::UuidBytes id = PV_TRY(host::canonical_uuid(bind));
    Bytes out(kEnvelopeHeaderBytes + payload.size());
    out[0] = type;
    std::copy(id.begin(), id.end(), out.begin() + 1);
    put_be64(out.data() + 17, session);
    std::copy(payload.begin(), payload.end(), out.begin() + kEnvelopeHeaderBytes);
    return out;
}

std::array<std::uint8_t, kAckBytes> write_ack(std::uint64_t session, std::uint64_t message_length) {
    std::array<std::uint8_t, kAckBytes> out{};
    out[0] = kAck;
    put_be64(out.data() + 1, session);
    // Only the low 32 bits are sent, so a message of 2^32 + 5 bytes is acknowledged as 5.
    put_be32(out.data() + 9, static_cast<std::uint32_t>(message_length));
    return out;
}

Bytes write_reply_payload(std::uint16_t status, std::uint64_t sent_at_ms,
                          std::span<const std::uint8_t> json) {
    // A 2-byte status plus an 8-byte timestamp make the 10-byte prefix that the JSON follows.
    Bytes out(10 + json.size());
    put_be16(out.data(), status);
    put_be64(out.data() + 2, sent_at_ms);
    std::copy(json.begin(), json.end(), out.begin() + 10);
    return out;
}

}  // namespace mobile::frames
