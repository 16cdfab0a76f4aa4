/*
 * Turns messages queued for phones into pending replies, and on each call to finish_pending
 * answers those whose outcome is settled. queue_phone_delivery posts the job to the delivery road
 * together with a shared cancel ticket and sets the wait deadline. decide reads the worker's
 * outcome channel and the ticket to choose between passing on the outcome, a refusal, an
 * unconfirmed result, or waiting longer. The cancel helpers only cancel tickets; entries leave
 * host.pending only in finish_pending.
 */
#include "mobile/pending_replies.h"

#include <algorithm>

#include "mobile/api_reply.h"
#include "mobile/request_stream.h"

namespace mobile::host {

namespace {

constexpr std::string_view kInternal = "internal";

bool cancel(computer::DeliveryTicket& t) { return t.cancel(); }

// What a pending reply comes to on this turn, or nothing yet.
std::optional<DeliveryOutcome> decide(PhoneHost& host, PendingReply& p) {
    // A Refused outcome with code "internal" is not passed on; it is handled below like a worker
    // that stopped.
    std::optional<DeliveryOutcome> got = p.channel ? p.channel->peek() : std::nullopt;
    if (got) {
        const auto* refused = std::get_if<outcome::Refused>(&*got);
        if (!refused || refused->code != kInternal) return got;
    }
    if (got || !p.channel || p.channel->closed()) {
        // Cancelling fails once typing has started, so a failed cancel on a started ticket means
        // text may already be in the terminal.
        if (!cancel(*p.ticket) && p.ticket->started()) {
            return outcome::NotConfirmed{"Pyrvane's delivery worker stopped after typing began"};
        }
        return outcome::Refused{"Pyrvane's delivery worker stopped before typing", "send_failed"};
    }
    if (p.ticket->canceled()) return outcome::Refused{"Canceled before Pyrvane typed it.", "canceled"};
    const auto now = host.now();
    if (now < p.wait_deadline) return std::nullopt;
    if (p.extended) return outcome::NotConfirmed{"typing started but didn't finish in time"};
    // After the wait deadline, typing that cannot be stopped gets one 15 s extension. For example,
    // a 20 s limit plus 0.5 s grace waits 20.5 s, then up to 35.5 s, then reports NotConfirmed.
    if (!cancel(*p.ticket) && p.ticket->started()) {
        p.extended = true;
        p.wait_deadline = now + kWaitExtension;
        return std::nullopt;
    }
    return outcome::Refused{"Pyrvane couldn't type it in time. Nothing was typed.", "expired"};
}

void answer(PhoneHost& host, PendingReply& p, const DeliveryOutcome& outcome) {
    // The reply is built once from the first waiter's request id and is remembered under the
    // idempotency key. Each waiter then gets a copy carrying its own requestId.
    const auto reply = api::ok_reply(p.waiters.front().request_id, api::send_result(outcome));
    if (p.key) remember_reply(host.remembered, *p.key, p.request, reply.status, reply.body);
    for (const auto& w : p.waiters) {
        auto it = host.sessions.find(p.bind);
        // A waiter whose session no longer holds this bind is skipped.
        if (it == host.sessions.end() || it->second.session != w.session) continue;
        pv::json::Sorted body = reply.body;
        body["requestId"] = w.request_id;
        send_reply(host, p.bind, w.message_id, reply.status, body);
    }
}

}  // namespace

PendingReply queue_phone_delivery(PhoneHost& host, const DeliverySlot::Delivery& delivery) {
    Clock::duration limit = kTypingLimit;
    if (delivery.deadline_ms) {
        const std::uint64_t wall = host.wall_ms();
        const std::uint64_t left = *delivery.deadline_ms > wall ? *delivery.deadline_ms - wall : 0;
        // The phone's deadline shortens the limit. For example, 5,000 ms left gives 5 s, and a
        // deadline already past gives 0.
        if (std::chrono::milliseconds(left) < kTypingLimit) limit = std::chrono::milliseconds(left);
    }
    PendingReply p;
    p.ticket =
        std::make_shared<computer::DeliveryTicket>(host.deps.access_epoch ? host.deps.access_epoch() : 0);
    const auto deadline = host.now() + limit;
    if (host.deps.road) {
        p.channel = host.deps.road->post({delivery.agent.id, delivery.text, deadline, p.ticket});
    }
    // The wait runs 500 ms past the typing deadline.
    p.wait_deadline = deadline + kWaitGrace;
    return p;
}

PendingReply* find_pending(PhoneHost& host, std::string_view bind, std::string_view key) {
    for (auto& p : host.pending) {
        if (p.bind == bind && p.key && *p.key == key) return &p;
    }
    return nullptr;
}

bool in_flight(const PhoneHost& host, std::string_view bind, std::uint64_t session,
               std::uint32_t message_id) {
    for (const auto& p : host.pending) {
        if (p.bind != bind) continue;
        for (const auto& w : p.waiters) {
            if (w.session == session && w.message_id == message_id) return true;
        }
    }
    return false;
}

void cancel_by_message(PhoneHost& host, std::string_view bind, std::uint64_t session,
                       std::uint32_t message_id) {
    for (auto& p : host.pending) {
        if (p.bind != bind) continue;
        const bool asked = std::any_of(p.waiters.begin(), p.waiters.end(), [&](const Waiter& w) {
            return w.session == session && w.message_id == message_id;
        });
        if (asked) cancel(*p.ticket);
    }
}

void cancel_bind(PhoneHost& host, std::string_view bind) {
    for (auto& p : host.pending) {
        if (p.bind == bind) cancel(*p.ticket);
    }
}

void finish_pending(PhoneHost& host) {
    std::vector<std::optional<DeliveryOutcome>> decided;
    decided.reserve(host.pending.size());
    // All decisions are made before any reply is sent, so sending cannot interleave with deciding.
    for (auto& p : host.pending) decided.push_back(decide(host, p));
    // Walking backwards means erasing index i leaves the lower indices, still to be visited, in
    // place.
    for (std::size_t i = host.pending.size(); i-- > 0;) {
        if (!decided[i]) continue;
        PendingReply p = std::move(host.pending[i]);
        host.pending.erase(host.pending.begin() + static_cast<std::ptrdiff_t>(i));
        answer(host, p, *decided[i]);
    }
}

}  // namespace mobile::host
