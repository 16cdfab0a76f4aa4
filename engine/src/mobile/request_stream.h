// The request stream: what an active session's whole messages do, the events
// sent to phones and the memory of finished replies, keyed by the phone's bind
// and the request's idempotency key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "mobile/phone_host.h"

namespace mobile::host {

// One whole message of an active session. A failure ends the session.
pv::Status handle_request_frame(PhoneHost& host, std::string_view bind,
                                const std::optional<std::string>& credential, std::uint8_t kind,
                                std::uint32_t message_id, std::span<const std::uint8_t> payload);
void send_event(PhoneHost& host, std::string_view bind, std::string_view topic, std::string_view entity_id,
                const pv::json::Sorted& payload);
void broadcast_event(PhoneHost& host, std::string_view topic, std::string_view entity_id,
                     const pv::json::Sorted& payload);
void remember_reply(std::deque<RememberedReply>& memory, std::string key, const pv::json::Value& request,
                    std::uint16_t status, pv::json::Sorted body);
// Frames a reply with the current time and sends it as kind 3.
void send_reply(PhoneHost& host, std::string_view bind, std::uint32_t message_id, std::uint16_t status,
                const pv::json::Sorted& body);

}  // namespace mobile::host

namespace mobile::api {

// Looks a composite key up, oldest first: nothing, or the reply to send.
struct EnvelopeAnswer {
    std::uint16_t status = 0;
    pv::json::Sorted body;
};
std::optional<EnvelopeAnswer> check_envelope(const std::deque<host::RememberedReply>& memory,
                                             std::string_view key, const pv::json::Value& request);
// SHA-256 of compact(method) "|" compact(payload), as 64 lower-case hex digits.
std::string request_fingerprint(const pv::json::Value& request);

}  // namespace mobile::api
