// The result events of the typing requests (`replyResult`, `sendResult`,
// `attachResult`) built from a DeliveryOutcome, the reply callback that
// writes them, and the agent lookup the typing requests start with.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/agent.h"
#include "model/request_checks.h"
#include "runtime/event_writer.h"
#include "serve/delivery.h"

namespace serve {

// Where an event goes: runtime::write_event in the engine, a catcher in tests.
// Called from any thread.
using EventSink = std::function<void(const runtime::EngineEvent&)>;

// The result kinds of the typing requests.
inline constexpr std::string_view kReplyResult = "replyResult";
inline constexpr std::string_view kSendResult = "sendResult";
inline constexpr std::string_view kAttachResult = "attachResult";

// The result event {type, requestId, ...} of one outcome:
//   Done       ok true
//   Queued     ok true, delivery "queued", message "Queued in Vesmark"
//   Failed     ok false, error = code, message
//   Uncertain  ok false, error "uncertain", message "Not sure it went in: {detail}. Check ..."
//   Bus        ok true, delivery "bus", message "Sent through Vesmark Bus"
// Absent keys are left out, never null.
runtime::EngineEvent result_event(std::string_view name, std::string_view request_id,
                                  const DeliveryOutcome& outcome);

// The reply of a desktop request's job: writes result_event(name, request_id,
// outcome) to `sink` once, on whichever thread settles the job.
DeliveryReply result_callback(std::string name, std::string request_id, EventSink sink);

// The refusal of the request checks as an outcome.
DeliveryOutcome refusal_outcome(model::Refusal refusal);

// The first agent of the list whose id is `agent_id` (exact), or null.
const model::Agent* find_agent(const std::vector<model::Agent>& agents, std::string_view agent_id);

// What the request checks need to know of an agent.
model::PromptTarget prompt_target(const model::Agent& agent);

// The agent a typing request types into: the first with that id, when it can
// be typed into (canReply and a route); else Failed "unknown_agent" ("no
// agent {id}") or "not_reachable".
std::variant<const model::Agent*, DeliveryOutcome> resolve_agent(const std::vector<model::Agent>& agents,
                                                                 std::string_view agent_id);

}  // namespace serve
