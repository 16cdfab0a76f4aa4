// Pending replies: phone requests that wait for the delivery worker's outcome
// of a message typed into an agent, at most 16 with at most 8 waiters each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mobile/delivery_outcome.h"
#include "mobile/phone_host.h"

namespace mobile::host {

// Hands a delivery to the worker: the typing limit is 20 s, or less when the
// phone's deadline is nearer. Fills the new reply's channel, ticket and wait.
PendingReply queue_phone_delivery(PhoneHost& host, const DeliverySlot::Delivery& delivery);
PendingReply* find_pending(PhoneHost& host, std::string_view bind, std::string_view key);
bool in_flight(const PhoneHost& host, std::string_view bind, std::uint64_t session, std::uint32_t message_id);
void cancel_by_message(PhoneHost& host, std::string_view bind, std::uint64_t session,
                       std::uint32_t message_id);
void cancel_bind(PhoneHost& host, std::string_view bind);
// Decides the outcomes that are ready and answers their waiters.
void finish_pending(PhoneHost& host);

}  // namespace mobile::host
