// The phone API over any request a phone can send: the bytes are read as one
// JSON value and answered with a fixed context of three agents. Whatever the
// value, the reply must be a 200 or a 400 of the API's envelope, an error must
// carry one of the API's codes, and only an accepted message may be left for
// typing.
#include "mobile/phone_api.h"

#include <algorithm>
#include <string_view>

#include "common/json/reader.h"
#include "fuzz/target.h"
#include "mobile/agent_nodes.h"

namespace fuzz {

namespace {

// Builds a test agent whose handle and id are the same text; the handle is copied before the id is
// moved into the agent.
model::Agent fuzz_agent(std::string id, model::AgentState state, bool can_reply) {
    model::Agent a;
    a.handle = id;
    a.id = std::move(id);
    a.state = state;
    a.state_since = 1'767'225'540'000;
    a.can_reply = can_reply;
    return a;
}

// Built once, on first call, and shared by every input. Of its three agents, claude-1 and gemini-3
// accept replies and codex-2 does not. Its now_ms is 60,000 ms after each agent's state_since.
const mobile::api::ApiContext& fuzz_context() {
    static const mobile::api::ApiContext cx = [] {
        mobile::api::ApiContext c;
        c.agents = {fuzz_agent("claude-1", model::AgentState::Waiting, true),
                    fuzz_agent("codex-2", model::AgentState::Working, false),
                    fuzz_agent("gemini-3", model::AgentState::NeedsInput, true)};
        c.canvas_id = "5f0c2b8e-1a2b-4c3d-8e9f-00aa11bb22cc";
        c.host_id = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";
        c.instance_id = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";
        c.process_start = "2026-01-01T00:00:00.000Z";
        c.credential = "cred-text-0123456789abcdefghijklmnopqrstuvwxyz";
        // Refuses only a change that turns muting on, returning its refusal text; every other
        // change is accepted.
        c.push_settings = [](const mobile::api::PushChange& change) -> std::optional<std::string> {
            if (change.kind == mobile::api::PushChange::Kind::Mute && change.muted)
                return "this phone isn't paired";
            return std::nullopt;
        };
        c.now_ms = 1'767'225'600'000;
        return c;
    }();
    return cx;
}

// The six codes a 400 reply's error may carry; any other code is a fault.
bool known_code(const std::string& code) {
    static constexpr std::string_view kCodes[] = {
        "INCOMPATIBLE_VERSION", "INVALID_ARGUMENT", "DEADLINE_EXCEEDED",
        "PERMISSION_DENIED",    "NOT_FOUND",        "UNAUTHENTICATED"};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

}  // namespace

// Bytes that are not one JSON value are not a fault: the API is never reached.
std::string phone_api(std::string_view bytes) {
    auto request = pv::json::parse(bytes);
    if (!request.ok()) return "";
    mobile::DeliverySlot slot;
    int deliveries = 0;
    const mobile::api::DeliverFn deliver =
        [&](mobile::DeliverySlot& s, const model::Agent& a, std::string_view text,
            std::optional<std::uint64_t> deadline) -> mobile::DeliveryOutcome {
        ++deliveries;
        s.delivery = mobile::DeliverySlot::Delivery{a, std::string(text), deadline};
        return mobile::outcome::Queued{};
    };
    const mobile::api::ApiReply reply = mobile::api::handle(fuzz_context(), *request, slot, deliver);
    const pv::json::Sorted& body = reply.body;
    (void)pv::json::compact(body);

    // Both a success and an error must carry apiVersion 2 and a requestId.
    if (!body.is_object() || !body.contains("apiVersion") || body["apiVersion"] != 2 ||
        !body.contains("requestId"))
        return "a reply without the envelope";
    if (reply.status == 200) {
        if (!body.contains("ok") || body["ok"] != true || !body.contains("result"))
            return "a bad success reply";
    } else if (reply.status == 400) {
        if (!body.contains("ok") || body["ok"] != false || !body.contains("error"))
            return "a bad error reply";
        const pv::json::Sorted& error = body["error"];
        if (!error.is_object() || !error.contains("code") || !error["code"].is_string() ||
            !known_code(error["code"].get<std::string>()))
            return "an unknown error code";
        // Each error must carry a string message and be marked not retryable.
        if (!error.contains("message") || !error["message"].is_string() || !error.contains("retryable") ||
            error["retryable"] != false)
            return "a bad error object";
    } else {
        return "a status other than 200 and 400";
    }
    // Counts calls rather than looking at the slot, because a second delivery overwrites the first
    // and leaves no trace in the slot.
    if (deliveries > 1) return "one request typed twice";
    // The slot is filled only through deliver, so a message here came from the API.
    if (slot.delivery) {
        if (reply.status != 200) return "a refused request left a message to type";
        if (!slot.delivery->agent.can_reply) return "a message left for an agent that cannot be typed into";
        const std::size_t size = slot.delivery->text.size();
        // The size is in bytes, so the bound allows four bytes for each of kMaxMessageChars
        // characters.
        if (size == 0 || size > 4 * mobile::api::kMaxMessageChars)
            return "a message of the wrong length left";
    }
    return "";
}

}  // namespace fuzz
