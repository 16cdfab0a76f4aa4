// One typing job for an agent's terminal and what became of it: the payload
// (Delivery), the outcome (DeliveryOutcome), the shared cancellation ticket
// (DeliveryTicket), the one-shot reply (DeliveryReply) and the job itself
// (DeliveryJob).
//
// Threads: a job is owned by one thread at a time (the loop, the queue, then
// its worker). A ticket is shared between the job and whoever may cancel it;
// its state changes only by atomic compare-and-exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "computer/delivery_ticket.h"
#include "model/agent.h"
#include "model/request_checks.h"
#include "runtime/clock.h"

namespace serve {

// The codes a refused or failed typing request carries, besides the four of
// the request checks (model/request_checks.h).
inline constexpr std::string_view kInternal = "internal";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kCanceled = "canceled";
inline constexpr std::string_view kPaused = "paused";
inline constexpr std::string_view kSendFailed = "send_failed";
inline constexpr std::string_view kMessageTooLong = "message_too_long";
inline constexpr std::string_view kUncertain = "uncertain";

// The fixed messages of the delivery queue and worker.
inline constexpr std::string_view kWorkerStoppedText = "Pyrvane's delivery worker stopped";
inline constexpr std::string_view kExpiredText = "Pyrvane couldn't get to it in time. Nothing was typed.";
inline constexpr std::string_view kCanceledText = "Canceled before Pyrvane typed it.";
inline constexpr std::string_view kPausedText = "App access is paused; this input was not queued for later.";
inline constexpr std::string_view kPromptReplacedText =
    "That prompt was already answered or replaced. Check the terminal.";
inline constexpr std::string_view kNotReachableText = "Pyrvane can't type into this terminal yet";
// What an answer's Uncertain outcome says when the keys went in but nothing
// on screen showed them taken.
inline constexpr std::string_view kAnswerUnseenText =
    "the answer was typed, but the terminal didn't change and the prompt is still open";

// How long a desktop request's job may wait before typing starts.
inline constexpr std::chrono::seconds kDeliveryWait{15};

// What to type.
struct Delivery {
    // Text typed into the terminal (a `reply`, or a reply typed on a phone).
    struct Text {
        std::string text;  // as the user wrote it
    };
    // Keys pressed one by one (`keys`, and the keys of an `answer`).
    struct Keys {
        std::optional<std::string> prompt_id;  // the prompt checked again before typing; absent: none
        std::vector<model::Key> keys;          // in order
    };
    // Bring the agent's terminal to the front (`focus`).
    struct Focus {};
    // A message posted on the maker's bus (`send`).
    struct Send {
        std::string text;  // the message
        std::string key;   // the message's idempotency key, 1 to 64 bytes
    };

    std::variant<Text, Keys, Focus, Send> v;  // in kind order
};

// What became of one typing request.
struct DeliveryOutcome {
    // The input went in (or the window came forward, for `focus`).
    struct Done {};
    // The maker's core took the message but reports it queued.
    struct Queued {};
    // Nothing was typed, or the request was refused.
    struct Failed {
        std::string message;  // for the user
        std::string code;     // one fixed word (kInternal, model::kUnknownAgent, ...)
    };
    // Typing or sending started; whether all of it arrived is not known.
    struct Uncertain {
        std::string detail;  // what happened, put into the user's message
    };
    // The message was posted on the maker's bus and the agent was told.
    struct Bus {};

    std::variant<Done, Queued, Failed, Uncertain, Bus> v;  // in kind order

    static DeliveryOutcome failed(std::string_view code, std::string_view message) {
        return {Failed{std::string(message), std::string(code)}};
    }
    static DeliveryOutcome done() { return {Done{}}; }
    const Failed* failure() const { return std::get_if<Failed>(&v); }
};

// Shared between a queued job and whoever may cancel it (computer/delivery_ticket.h).
using DeliveryTicket = computer::DeliveryTicket;

// The one-shot reply of a job. Called at most once; a reply that was never
// called by the time it goes (its job was dropped with a worker that stopped,
// or a thread failed) settles the job with `internal` then, so every job is
// answered exactly once.
class DeliveryReply {
public:
    using Fn = std::function<void(DeliveryOutcome)>;

    DeliveryReply() = default;
    explicit DeliveryReply(Fn fn) : fn_(std::move(fn)) {}
    DeliveryReply(DeliveryReply&& o) noexcept : fn_(std::exchange(o.fn_, nullptr)) {}
    DeliveryReply& operator=(DeliveryReply&& o) noexcept;
    DeliveryReply(const DeliveryReply&) = delete;
    DeliveryReply& operator=(const DeliveryReply&) = delete;
    ~DeliveryReply();

    // Settles the job; later calls do nothing. Never throws.
    void operator()(DeliveryOutcome outcome) noexcept;
    // Whether the job is still to be settled.
    bool pending() const { return static_cast<bool>(fn_); }

private:
    Fn fn_;  // empty once called
};

// One queued typing job.
struct DeliveryJob {
    model::Agent agent;                      // copy of the agent as the last snapshot showed it
    Delivery delivery;                       // what to type
    runtime::Clock::time_point deadline;     // typing must start before this
    std::shared_ptr<DeliveryTicket> ticket;  // cancellation and the app-access epoch
    DeliveryReply reply;                     // settles the job, exactly once
};

}  // namespace serve
