// The delivery workers' side of the core link: replies to agents that run in
// the maker's app go to the link worker as deliveries, and focus requests for
// them as focus requests, each with its own time limits. The link worker
// sends only what it claimed; a reply that waited too long is withdrawn
// while it still can be, so "nothing was sent" is said only when true.
//
// Threads: called on a delivery worker's thread; the link's record is read
// under its lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "computer/gate.h"
#include "model/agent.h"
#include "serve/delivery.h"
#include "vesmark_link/link_worker.h"

namespace serve {

inline constexpr std::string_view kLinkGoneText = "Vesmark no longer lists this agent";
inline constexpr std::string_view kLinkStoppedText = "Vesmark link stopped";
inline constexpr std::string_view kLinkBusyText = "Vesmark was busy. Nothing was sent.";
inline constexpr std::string_view kLinkUnconfirmedText = "Vesmark didn't confirm the message";
inline constexpr std::string_view kLinkNoAnswerText = "Vesmark didn't answer in time";

// How long a delivery worker waits for the link worker.
struct LinkWaits {
    std::chrono::milliseconds deliver{10'000};  // for a delivery's reply, then it is withdrawn
    std::chrono::milliseconds started{20'000};  // more, when the link worker had already taken it
    std::chrono::milliseconds focus{8'000};     // for a focus request's reply
};

// The link as the delivery workers reach it.
struct LinkRoute {
    vesmark_link::LinkHandle handle;
    LinkWaits waits;
    const computer::AppAccessGate* gate = nullptr;  // its epoch goes into each delivery's ticket
};

// A copy of the node the link lists for the agent, or none.
std::optional<vesmark_link::TerminalNode> link_node_for(const vesmark_link::LinkShared& shared,
                                                        const model::Agent& agent);

// Sends a reply through the link: the word the core answered, or the outcome
// of a failure (too long, not listed, link stopped, busy, unconfirmed, or the
// core's own error).
std::variant<std::string, DeliveryOutcome> send_via_link(const LinkRoute& link, const model::Agent& agent,
                                                         const std::string& text);

// Asks the link to show the node in the maker's app: done, or a failure.
DeliveryOutcome focus_via_link(const LinkRoute& link, const vesmark_link::TerminalNode& node);

}  // namespace serve
