/*
 * Handles frames from phones on the relay. A session without a credential can only authenticate;
 * after that, pings, subscriptions, cancels and API requests are dispatched. Requests with an
 * idempotency key are deduplicated against remembered replies and pending deliveries. A request
 * that queues an agent delivery becomes a PendingReply whose waiters are answered later.
 * host.cursor orders every event that send_event writes.
 */
#include "mobile/request_stream.h"

#include <algorithm>

#include "common/json/reader.h"
#include "common/sha256.h"
#include "mobile/api_reply.h"
#include "mobile/device_store.h"
#include "mobile/pending_replies.h"
#include "mobile/phone_api.h"
#include "mobile/phone_sessions.h"
#include "mobile/push_settings.h"
#include "mobile/relay_envelope.h"
#include "platform/hex.h"

namespace mobile::api {

namespace {

const pv::json::Value* member(const pv::json::Value& v, std::string_view key) {
    // find_last means that with duplicate keys the last one counts.
    return v.is_object() ? v.find_last(key) : nullptr;
}

std::string compact_of(const pv::json::Value* v) {
    // A missing member becomes "null", and sorting makes the text independent of member order.
    return v ? pv::json::compact(pv::json::to_sorted(*v)) : std::string("null");
}

}  // namespace

// Hashes only method and payload, so a retry with a new requestId matches. For example, method "x"
// with payload {"b":1,"a":2} hashes the text "x" in quotes, then "|", then {"a":2,"b":1}.
std::string request_fingerprint(const pv::json::Value& request) {
    const std::string text =
        compact_of(member(request, "method")) + "|" + compact_of(member(request, "payload"));
    const auto digest = pv::sha256(text);
    std::string out;
    platform::append_hex(digest, out);
    return out;
}

std::optional<EnvelopeAnswer> check_envelope(const std::deque<host::RememberedReply>& memory,
                                             std::string_view key, const pv::json::Value& request) {
    // The first remembered entry with the key decides; older duplicates of that key are never
    // reached.
    for (const auto& r : memory) {
        if (r.key != key) continue;
        const pv::json::Value* id = member(request, "requestId");
        const pv::json::Sorted request_id = id ? pv::json::to_sorted(*id) : pv::json::Sorted(nullptr);
        if (r.fingerprint != request_fingerprint(request)) {
            auto e = error_reply(request_id, kInvalidArgument,
                                 "this idempotency key was already used for a different request");
            return EnvelopeAnswer{e.status, std::move(e.body)};
        }
        EnvelopeAnswer again{r.status, r.body};
        // The replayed body carries the retry's requestId, not the stored one.
        again.body["requestId"] = request_id;
        return again;
    }
    return std::nullopt;
}

}  // namespace mobile::api

namespace mobile::host {

namespace {

// The accepted credential length in bytes, inclusive at both ends.
constexpr std::size_t kMinCredentialBytes = 32;
constexpr std::size_t kMaxCredentialBytes = 1024;

const pv::json::Value* member(const pv::json::Value& v, std::string_view key) {
    return v.is_object() ? v.find_last(key) : nullptr;
}

pv::json::Sorted request_id_of(const pv::json::Value& request) {
    const pv::json::Value* id = member(request, "requestId");
    return id ? pv::json::to_sorted(*id) : pv::json::Sorted(nullptr);
}

std::string_view as_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Compares sorted compact text, so member order does not matter and two missing members are equal.
bool same_value(const pv::json::Value* a, const pv::json::Value* b) {
    auto text = [](const pv::json::Value* v) {
        return v ? pv::json::compact(pv::json::to_sorted(*v)) : std::string("null");
    };
    return text(a) == text(b);
}

pv::Status authenticate(PhoneHost& host, std::string_view bind, std::uint8_t kind,
                        std::span<const std::uint8_t> payload) {
    // Every failure returns the same message.
    const pv::Error refused("authentication failed");
    if (kind != frames::kCredential) return refused;
    std::string_view text = as_text(payload);
    // Invalid UTF-8 becomes empty and so fails the length check just below.
    if (!pv::json::valid_utf8(text)) text = {};
    if (text.size() < kMinCredentialBytes || text.size() > kMaxCredentialBytes) return refused;
    const bool good = host.deps.phone_dir ? check_device_credential(*host.deps.phone_dir, bind, text)
                                          : check_device_credential(bind, text);
    if (!good) return refused;
    auto it = host.sessions.find(bind);
    // The credential is stored only on a session that is already active; otherwise the check
    // passes without storing it.
    if (it != host.sessions.end() && it->second.stage == Stage::active)
        it->second.credential = std::string(text);
    return pv::ok();
}

void subscribe(PhoneHost& host, std::string_view bind, std::span<const std::uint8_t> payload) {
    std::uint64_t requested = 0;
    auto parsed = pv::json::parse(as_text(payload));
    if (parsed.ok()) {
        const pv::json::Value* c = member(*parsed, "cursor");
        // Only an unsigned integer cursor counts; anything else, including bad JSON, requests 0.
        if (c && c->is_number() && c->num_kind() == pv::json::NumKind::U64) requested = c->as_u64();
    }
    auto it = host.sessions.find(bind);
    if (it != host.sessions.end()) it->second.subscribed = true;
    pv::json::Sorted reset;
    reset["requested"] = requested;
    // oldest is read before send_event advances host.cursor, so the reset event's own cursor is at
    // least oldest.
    reset["oldest"] = host.cursor + 1;
    reset["snapshotTopics"] = {"bus.changed", "terminal.state", "ui.requests", "facts.changed"};
    send_event(host, bind, "cursor.reset", "", reset);
    send_event(host, bind, "core.lifecycle", "", pv::json::Sorted{{"state", "ready"}});
}

pv::Status request(PhoneHost& host, std::string_view bind, const PhoneSession& s, std::uint32_t message_id,
                   std::span<const std::uint8_t> payload) {
    auto parsed = pv::json::parse(as_text(payload));
    if (!parsed.ok()) return std::move(parsed).error();
    const pv::json::Value& req = *parsed;
    const pv::json::Sorted request_id = request_id_of(req);

    std::optional<std::string> key;
    if (const auto* k = member(req, "idempotencyKey"); k && k->is_string()) {
        // The bind prefix keeps two phones that use the same key apart.
        key = std::string(bind) + "|" + k->as_string();
    }
    if (key) {
        // The order is: a remembered reply first, then a pending reply with the key, then the
        // in-flight check.
        if (auto again = api::check_envelope(host.remembered, *key, req)) {
            send_reply(host, bind, message_id, again->status, again->body);
            return pv::ok();
        }
        if (PendingReply* p = find_pending(host, bind, *key)) {
            if (!same_value(member(p->request, "method"), member(req, "method")) ||
                !same_value(member(p->request, "payload"), member(req, "payload"))) {
                auto e = api::error_reply(request_id, api::kInvalidArgument,
                                          "this idempotency key belongs to a different pending request");
                send_reply(host, bind, message_id, e.status, e.body);
                return pv::ok();
            }
            // A retry on the same session and message id is a no-op; another retry joins the
            // waiters, up to kMaxWaiters.
            const bool there = std::any_of(p->waiters.begin(), p->waiters.end(), [&](const Waiter& w) {
                return w.session == s.session && w.message_id == message_id;
            });
            if (there) return pv::ok();
            if (p->waiters.size() >= kMaxWaiters) return pv::Error("too many retries for one pending reply");
            p->waiters.push_back({request_id, s.session, message_id});
            return pv::ok();
        }
    }
    if (in_flight(host, bind, s.session, message_id)) return pv::Error("request id already in flight");

    api::ApiContext cx;
    if (host.deps.agents) cx.agents = host.deps.agents();
    cx.canvas_id = host.identity.canvas_id;
    cx.host_id = host.identity.host_id;
    cx.instance_id = host.instance_id;
    cx.process_start = host.process_start;
    cx.credential = s.credential.value_or("");
    cx.now_ms = host.wall_ms();
    const std::string bind_text(bind);
    const auto dir = host.deps.phone_dir;
    // bind and dir are captured by value for a callback that handle may invoke.
    cx.push_settings = [bind_text, dir](const api::PushChange& change) {
        return dir ? api::apply_push_change(*dir, bind_text, change)
                   : api::apply_push_change(bind_text, change);
    };
    DeliverySlot slot;
    // Nothing is delivered here: the slot records the delivery and Queued is returned. Queueing
    // happens below, after handle returns.
    const api::DeliverFn deliver = [](DeliverySlot& slot, const model::Agent& agent, std::string_view text,
                                      std::optional<std::uint64_t> deadline_ms) -> DeliveryOutcome {
        slot.delivery = DeliverySlot::Delivery{agent, std::string(text), deadline_ms};
        return outcome::Queued{};
    };
    api::ApiReply reply = api::handle(cx, req, slot, deliver);

    // A delivery becomes a pending reply with this request as its first waiter; no reply is sent
    // or remembered now.
    if (slot.delivery) {
        if (host.pending.size() < kMaxPendingReplies) {
            PendingReply p = queue_phone_delivery(host, *slot.delivery);
            p.bind = bind_text;
            p.waiters.push_back({request_id, s.session, message_id});
            p.key = key;
            p.request = req;
            host.pending.push_back(std::move(p));
            return pv::ok();
        }
        // This busy reply is remembered under the key below, so a retry with the same key gets
        // busy again.
        reply = api::error_reply(request_id, api::kBusy, "Too many replies are pending. Nothing was sent.");
    }
    if (key) remember_reply(host.remembered, *key, req, reply.status, reply.body);
    send_reply(host, bind, message_id, reply.status, reply.body);
    return pv::ok();
}

}  // namespace

void send_reply(PhoneHost& host, std::string_view bind, std::uint32_t message_id, std::uint16_t status,
                const pv::json::Sorted& body) {
    const std::string json = pv::json::compact(body);
    const auto bytes = frames::write_reply_payload(
        status, host.wall_ms(), std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    send_message(host, bind, frames::kReply, bytes, message_id);
}

void remember_reply(std::deque<RememberedReply>& memory, std::string key, const pv::json::Value& request,
                    std::uint16_t status, pv::json::Sorted body) {
    // A bounded FIFO: past kMaxRememberedReplies the oldest entries are dropped.
    memory.push_back({std::move(key), api::request_fingerprint(request), status, std::move(body)});
    while (memory.size() > kMaxRememberedReplies) memory.pop_front();
}

pv::Status handle_request_frame(PhoneHost& host, std::string_view bind,
                                const std::optional<std::string>& credential, std::uint8_t kind,
                                std::uint32_t message_id, std::span<const std::uint8_t> payload) {
    // Until a credential exists, every frame is treated as an authentication attempt.
    if (!credential || credential->empty()) return authenticate(host, bind, kind, payload);
    auto it = host.sessions.find(bind);
    // A frame for a bind with no session is silently accepted.
    if (it == host.sessions.end()) return pv::ok();
    switch (kind) {
        // The pong echoes the ping's message id.
        case frames::kPing: send_message(host, bind, frames::kPong, {}, message_id); return pv::ok();
        case frames::kSubscribe: subscribe(host, bind, payload); return pv::ok();
        case frames::kUnsubscribe: it->second.subscribed = false; return pv::ok();
        case frames::kCancel: cancel_by_message(host, bind, it->second.session, message_id); return pv::ok();
        case frames::kRequest: return request(host, bind, it->second, message_id, payload);
        default: return pv::Error("frame not allowed in an active session");
    }
}

void send_event(PhoneHost& host, std::string_view bind, std::string_view topic, std::string_view entity_id,
                const pv::json::Sorted& payload) {
    // Cursors strictly rise and are at least the wall time: with cursor 1000 and wall time 900 the
    // next is 1001, and with wall time 5000 it is 5000.
    host.cursor = std::max(host.cursor + 1, host.wall_ms());
    pv::json::Sorted event;
    event["apiVersion"] = api::kApiVersion;
    event["cursor"] = host.cursor;
    event["topic"] = std::string(topic);
    event["entityId"] = std::string(entity_id);
    event["generation"] = 1;
    event["createdAt"] = host.wall_ms();
    event["payload"] = payload;
    std::string text = pv::json::compact(event);
    // Each event is one compact JSON text ending in a newline.
    text += '\n';
    send_message(host, bind, frames::kEvent,
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
}

void broadcast_event(PhoneHost& host, std::string_view topic, std::string_view entity_id,
                     const pv::json::Sorted& payload) {
    // Each subscribed session gets its own send_event, so each copy has a distinct cursor.
    for (const auto& bind : subscribed_sessions(host)) send_event(host, bind, topic, entity_id, payload);
}

}  // namespace mobile::host
