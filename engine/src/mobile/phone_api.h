// The phone API, version 2: answers one request object of a paired phone from
// this computer's agent list. The phone speaks the method and operation names
// of the maker's core; the engine offers the subset that shows its agents as
// terminal nodes of one canvas, lists their notifications, keeps the phone's
// push settings and types a message into an agent.
//
// handle() never fails and never throws: every problem with the request is an
// error reply (api_reply.h) with the code and message below. It keeps no state
// between requests; what it changes goes through its two callbacks.
//
//   INCOMPATIBLE_VERSION "api version 2 is required"      apiVersion not the integer 2
//   INCOMPATIBLE_VERSION "Pyrvane speaks api version 2"   core.handshake versions without 2
//   INVALID_ARGUMENT "deadlineAt must be a number of milliseconds"
//   DEADLINE_EXCEEDED "the request expired before Pyrvane handled it"
//   PERMISSION_DENIED "not available in Pyrvane"          unknown method or operation
//   NOT_FOUND "unknown canvas"
//   NOT_FOUND "that agent isn't running any more"
//   INVALID_ARGUMENT "userSend takes a canvas, a node and a message"
//   INVALID_ARGUMENT "Pyrvane's agents are terminal nodes"
//   INVALID_ARGUMENT "expiresInMs must be a number of milliseconds"
//   INVALID_ARGUMENT "message must be 1–8000 characters"
//   INVALID_ARGUMENT "muted must be boolean"
//   INVALID_ARGUMENT "token must be an Expo push token"
//   UNAUTHENTICATED  the push-settings callback's failure text
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "mobile/api_reply.h"
#include "mobile/delivery_outcome.h"
#include "mobile/push_settings.h"
#include "model/agent.h"

namespace mobile::api {

inline constexpr std::size_t kMaxMessageChars = 8000;  // Unicode scalar values of a userSend message

// What the request stream knows of one request's session and of this computer.
struct ApiContext {
    std::vector<model::Agent> agents;  // a copy of the engine's list, in list order
    std::string canvas_id;             // this computer's one canvas
    std::string host_id;               // this computer's host id: every node's owner
    std::string instance_id;           // random UUID made when the phone host started
    std::string process_start;         // the phone host's start as a wire time text
    std::string credential;            // the session's credential: the handshake proof's key
    PushSettingsFn push_settings;      // bound to the session's phone
    std::uint64_t now_ms = 0;          // the wall clock for this request, ms since the epoch
};

// Leaves the message to type in the slot and answers the provisional outcome
// (the request stream answers the phone when the real one is known). The
// deadline is in ms since the epoch; none when neither the request nor the
// message set one.
using DeliverFn =
    std::function<DeliveryOutcome(DeliverySlot& slot, const model::Agent& agent, std::string_view text,
                                  std::optional<std::uint64_t> deadline_ms)>;

// The reply to one request (any JSON value; a non-object reads as one without
// any key).
ApiReply handle(const ApiContext& cx, const pv::json::Value& request, DeliverySlot& slot,
                const DeliverFn& deliver);

// "pyrvane-" and the engine's version.
std::string core_version();

// The capabilities object of core.status and core.handshake.
pv::json::Sorted capabilities();

// HMAC-SHA256 keyed with the credential text over
// "<challenge>:<instance id>:<process start>:2", as base64url without "=".
std::string challenge_proof(std::string_view credential, std::string_view challenge,
                            std::string_view instance_id, std::string_view process_start);

// The first agent whose node id is `node_id`, byte for byte, or null.
const model::Agent* find_agent_by_node(const std::vector<model::Agent>& agents, std::string_view node_id);

// The earlier of the deadlines given, or none.
std::optional<std::uint64_t> earliest_deadline(std::optional<std::uint64_t> a,
                                               std::optional<std::uint64_t> b);

}  // namespace mobile::api
