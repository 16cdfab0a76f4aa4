// What became of a message that a phone asked to type into an agent, and what
// the phone is told about it. The code and detail texts stay in the engine's
// log; the phone sees only the send result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/json/writer.h"
#include "model/agent.h"

namespace mobile {

namespace outcome {
struct Delivered {};  // typed and confirmed
struct Queued {};     // accepted by the maker's core, not yet reported delivered
struct Refused {      // nothing was typed
    std::string reason;
    std::string code;  // "canceled", "expired", "send_failed", ...
};
struct NotConfirmed {  // typing began but did not finish or was not confirmed
    std::string detail;
};
struct SentViaBus {};  // handed to the maker's bus
}  // namespace outcome

using DeliveryOutcome = std::variant<outcome::Delivered, outcome::Queued, outcome::Refused,
                                     outcome::NotConfirmed, outcome::SentViaBus>;

// The one place per phone request where a message to type is left for the
// delivery worker; empty until the request asks to type.
struct DeliverySlot {
    struct Delivery {
        model::Agent agent;
        std::string text;
        std::optional<std::uint64_t> deadline_ms;  // ms since the epoch; none: no deadline of the phone's
    };
    std::optional<Delivery> delivery;
};

namespace api {

// The phone's view of an outcome: {"accepted": bool} with "delivery"
// ("delivered", "queued", "bus") and, for a refusal or an unconfirmed typing,
// "reason".
pv::json::Sorted send_result(const DeliveryOutcome& outcome);

}  // namespace api

}  // namespace mobile
