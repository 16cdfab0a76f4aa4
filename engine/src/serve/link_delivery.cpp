/*
 * Carries a delivery worker's reply or focus request to the link worker over a one-slot channel
 * and turns the answer into a delivery outcome. A reply is checked for length and for a node the
 * link still lists, then sent with a ticket. After the first wait the ticket is withdrawn if it
 * still can be. Only a delivery the worker already took gets the second, longer wait. Core errors
 * that mention a timeout become uncertain instead of failed.
 */
#include "serve/link_delivery.h"

#include "vesmark_link/core_commands.h"
#include "vesmark_link/node_match.h"

namespace serve {

namespace {

using Reply = pv::Result<std::string>;

bool says_timeout(const std::string& text) {
    return text.find("timed out") != std::string::npos || text.find("Timeout") != std::string::npos ||
           text.find("timeout") != std::string::npos;
}

// A core error that reads as a timeout is reported as uncertain with the error appended. For
// example, "read timed out" gives the unconfirmed text followed by " (read timed out)". Any other
// error is a send failure that carries the core's own text.
std::variant<std::string, DeliveryOutcome> read_reply(Reply reply) {
    if (reply.ok()) return std::move(reply).value();
    const std::string text = reply.error().message;
    if (says_timeout(text))
        return DeliveryOutcome{
            DeliveryOutcome::Uncertain{std::string(kLinkUnconfirmedText) + " (" + text + ")"}};
    return DeliveryOutcome::failed(kSendFailed, text);
}

template <class T>
runtime::RecvStatus wait_for(runtime::Receiver<T>& rx, std::chrono::milliseconds limit,
                             std::optional<T>& out) {
    return rx.recv_until(std::chrono::steady_clock::now() + limit, out);
}

}  // namespace

std::optional<vesmark_link::TerminalNode> link_node_for(const vesmark_link::LinkShared& shared,
                                                        const model::Agent& agent) {
    // The node is copied while the lock is held, because the pointer match_node returns points
    // into shared status that may change once the lock is released.
    std::lock_guard lock(shared.mu);
    const vesmark_link::TerminalNode* node = vesmark_link::match_node(shared.status.nodes, agent);
    if (!node) return std::nullopt;
    return *node;
}

std::variant<std::string, DeliveryOutcome> send_via_link(const LinkRoute& link, const model::Agent& agent,
                                                         const std::string& text) {
    // Text that is too long fails before the link's node list is consulted at all.
    if (vesmark_link::scalar_count(text) > vesmark_link::kMaxMessageChars)
        return DeliveryOutcome::failed(kMessageTooLong, vesmark_link::kTooLongText);
    std::optional<vesmark_link::TerminalNode> node = link_node_for(*link.handle.shared, agent);
    if (!node) return DeliveryOutcome::failed(kSendFailed, kLinkGoneText);

    // Without a gate, the ticket carries epoch 0.
    auto ticket = std::make_shared<DeliveryTicket>(link.gate ? link.gate->access_epoch() : 0);
    auto [tx, rx] = runtime::make_channel<Reply>(1);
    vesmark_link::LinkSender requests = link.handle.requests;
    if (requests.send(vesmark_link::LinkRequest{vesmark_link::LinkRequest::Deliver{
            std::move(*node), text, ticket, std::move(tx)}}) != runtime::SendOutcome::sent)
        return DeliveryOutcome::failed(kSendFailed, kLinkStoppedText);

    std::optional<Reply> reply;
    if (wait_for(rx, link.waits.deliver, reply) == runtime::RecvStatus::message)
        return read_reply(std::move(*reply));
    // No answer in time: withdrawn while the link worker had not taken it.
    if (ticket->cancel() || ticket->canceled()) return DeliveryOutcome::failed(kSendFailed, kLinkBusyText);
    // Reaching this wait means the link worker already claimed the delivery and may be sending it,
    // so the call waits the extra started limit before calling it unconfirmed.
    if (wait_for(rx, link.waits.started, reply) == runtime::RecvStatus::message)
        return read_reply(std::move(*reply));
    return DeliveryOutcome{DeliveryOutcome::Uncertain{std::string(kLinkUnconfirmedText)}};
}

DeliveryOutcome focus_via_link(const LinkRoute& link, const vesmark_link::TerminalNode& node) {
    auto [tx, rx] = runtime::make_channel<pv::Status>(1);
    vesmark_link::LinkSender requests = link.handle.requests;
    if (requests.send(vesmark_link::LinkRequest{vesmark_link::LinkRequest::Focus{node, std::move(tx)}}) !=
        runtime::SendOutcome::sent)
        return DeliveryOutcome::failed(kSendFailed, kLinkStoppedText);
    std::optional<pv::Status> reply;
    // Focus has a single wait and no withdrawal, so a missing answer is reported as a plain
    // failure rather than as uncertain.
    if (wait_for(rx, link.waits.focus, reply) != runtime::RecvStatus::message)
        return DeliveryOutcome::failed(kSendFailed, kLinkNoAnswerText);
    if (!reply->ok()) return DeliveryOutcome::failed(kSendFailed, reply->error().message);
    return DeliveryOutcome::done();
}

}  // namespace serve
