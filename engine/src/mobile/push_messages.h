// What the phone link sends to the Expo push service and reads back: the
// phones a notice goes to, the message of each, and the tokens that the
// service's tickets report as no longer registered. Pure: no I/O, no state,
// total on any reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "mobile/attention_notices.h"
#include "model/device.h"

namespace mobile::push {

struct PushTarget {
    std::string bind;
    std::string token;

    bool operator==(const PushTarget&) const = default;
};

// The phones, in file order, that are not muted and have a push token.
std::vector<PushTarget> targets(const std::vector<model::Device>& devices);

// One Expo message; its keys come out in byte order.
pv::json::Sorted message_json(std::string_view token, std::string_view title, std::string_view body,
                              const pv::json::Sorted& data);

// The messages of one batch, one per token, in order. A kind other than
// "needs_input" reads as "done".
std::vector<pv::json::Sorted> waiting_notice(const host::PushNotice& notice, std::string_view host_id,
                                             std::string_view canvas_id,
                                             const std::vector<std::string>& tokens);

// The tokens whose ticket says DeviceNotRegistered, paired by position with
// the reply's `data` array up to the shorter of the two.
std::vector<std::string> dead_tokens(const std::vector<std::string>& tokens, const pv::json::Value& tickets);
std::vector<std::string> read_push_tickets(const std::vector<std::string>& tokens,
                                           const pv::json::Value& reply);

}  // namespace mobile::push
