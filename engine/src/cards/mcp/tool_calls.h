// One call of a task tool by the launched agent, inside `cards-mcp`: the call
// becomes one card operation sent with the launch's id and key over the card
// pipe; for the four tools that put a question or a step before the person
// (ask_person, hand_off, need_sign_in, show_me) the call then waits on that
// card until it is answered or closed, and gives back the one text the agent
// receives as the tool's result.
//
// Nothing is kept between calls: cards, answers, leases and expiry live in the
// serving engine.
//
// Threads: each call runs on the thread of its MCP request and blocks there;
// calls may overlap and share only the read-only LaunchContext. A wait runs
// its pipe exchange on a worker thread, so that a cancellation sends the
// card's cancel at once; the call then waits for that worker (the serving
// engine ends a wait it holds once the card is cancelled) and drops its
// reply. No thread of a call outlives the call.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace cards::mcp {

using pv::json::Sorted;

// One card-pipe exchange: the request object in, the reply parsed, or the
// pipe's failure.
using PipeExchange = std::function<pv::Result<pv::json::Value>(const Sorted& request)>;

// What every call of one `cards-mcp` process shares.
struct LaunchContext {
    std::string launch;     // the launch id, as given on the command line
    std::string key;        // the launch's key
    PipeExchange exchange;  // the card pipe; cards::ipc::send_request when empty
    std::chrono::milliseconds retry_for{
        15'000};  // pipe failures are tried again until this long after the first try
    std::chrono::milliseconds retry_pause{500};  // between two tries
};

// How long an unanswered card stays open, in minutes (for the closed text).
inline constexpr int kCardExpiryMinutes = 25;

// The final state of a waited card and the answer as received (null when none).
struct CardOutcome {
    std::string state;  // "answered", "expired", "stopped", ...
    Sorted answer;      // the wait reply's "answer"; null when absent
};

// Runs one tool call: the result text, or the failure the agent sees as an
// error result ("no tool named {}", the engine's refusal, "Pyrvane refused",
// the pipe's last failure, "cancelled").
pv::Result<std::string> call_tool(const LaunchContext& ctx, std::string_view name, const Sorted& arguments,
                                  std::stop_token cancel);

// Sends one operation with a fresh operationId and the launch's id and key;
// pipe failures are tried again every retry_pause until retry_for has passed
// since the first try. The reply when its "ok" is true.
pv::Result<Sorted> send_op(Sorted op, const LaunchContext& ctx);

// Waits on a card until its state is no longer "waiting", acknowledging an
// answer object. A raised `cancel` sends cancel for the card and fails with
// "cancelled" once the wait in flight has ended too.
pv::Result<CardOutcome> card_outcome(std::string_view card, const LaunchContext& ctx, std::stop_token cancel);

// The text for a card closed without a usable answer.
std::string closed_card_text(std::string_view state);

// The argument as text when it is a JSON string; none otherwise.
std::optional<std::string> string_arg(const Sorted& arguments, std::string_view name);
// The argument whatever its type; an empty array when absent.
Sorted take_arg(const Sorted& arguments, std::string_view name);

// A random version 4 UUID in its 36-character lower-case form.
std::string new_operation_id();

}  // namespace cards::mcp
