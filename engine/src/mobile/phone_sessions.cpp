/*
 * Turns each relay envelope into session work. A connect looks the phone up in the registry and
 * starts a Noise responder, and data drives the handshake before it decrypts, reassembles and
 * dispatches whole messages. A disconnect or a failure removes the session. Sessions live in
 * host.sessions keyed by bind and also carry the relay's session number, so envelopes from another
 * connection of the same bind are ignored. A session moves from handshake to active, or to pairing
 * when its registry entry came from a pair intent.
 */
#include "mobile/phone_sessions.h"

#include <algorithm>

#include "mobile/binding.h"
#include "mobile/byte_order.h"
#include "mobile/key_text.h"
#include "mobile/pending_replies.h"
#include "mobile/relay_envelope.h"
#include "mobile/request_stream.h"

namespace mobile::host {

namespace {

void log_host(const PhoneHost& host, const pv::Error& e) { host.log("pyrvane phone: " + e.full_text()); }

// Logs the error with the bind, then closes with the refused code, which also cancels the
// session's pending replies and tells the relay.
void fail_session(PhoneHost& host, const std::string& bind, const pv::Error& e) {
    host.log("pyrvane phone session " + bind + ": " + e.full_text());
    close_session(host, bind, kCloseRefused);
}

void send_envelope(PhoneHost& host, std::uint8_t type, std::string_view bind, std::uint64_t session,
                   std::span<const std::uint8_t> payload) {
    auto env = frames::write_envelope(type, bind, session, payload);
    if (env.ok()) send_binary(host, *env);
}

void phone_connected(PhoneHost& host, const frames::Envelope& env) {
    // Replies still pending for this bind are cancelled before the lookup, whatever the lookup's
    // result.
    cancel_bind(host, env.bind);
    if (!host.deps.registry) {
        log_host(host, pv::Error("no device registry to check the phone against"));
        return;
    }
    auto found = host.deps.registry(env.bind);
    if (!found.ok()) {
        log_host(host, pv::Error(found.error().text));
        return;
    }
    // A phone unknown to the registry loses any old session and gets a close envelope whose
    // payload is the refused code as two big-endian bytes.
    if (!found.value()) {
        host.sessions.erase(env.bind);
        std::uint8_t code[2];
        put_be16(code, kCloseRefused);
        send_envelope(host, frames::kClose, env.bind, env.session, code);
        return;
    }
    auto binding = binding_input(host.identity.host_id, env.bind, env.session);
    if (!binding.ok()) {
        log_host(host, binding.error());
        return;
    }
    auto secret = decode_key32(host.identity.static_secret);
    if (!secret) {
        log_host(host, pv::Error("this computer's Noise key does not decode"));
        return;
    }
    auto responder = noise::responder(*secret, *binding);
    // The decoded secret is zeroed as soon as the responder is built, whether or not building it
    // succeeded.
    secret->fill(0);
    if (!responder.ok()) {
        log_host(host, responder.error());
        return;
    }
    PhoneSession s;
    s.bind = env.bind;
    s.entry = std::move(*found.value());
    s.session = env.session;
    s.noise = std::move(responder).value();
    s.last_activity = host.now();
    // Erase comes first because emplace keeps an existing entry; this replaces any earlier session
    // of the same bind.
    host.sessions.erase(env.bind);
    host.sessions.emplace(env.bind, std::move(s));
}

void phone_disconnected(PhoneHost& host, const frames::Envelope& env) {
    auto it = host.sessions.find(env.bind);
    // A disconnect carrying another session number belongs to a different connection of this bind
    // and must not end the current one.
    if (it == host.sessions.end() || it->second.session != env.session) return;
    cancel_bind(host, env.bind);
    host.sessions.erase(it);
}

// The handshake message of a session in the handshake stage.
void handshake_data(PhoneHost& host, PhoneSession& s, std::span<const std::uint8_t> payload) {
    const std::string bind = s.bind;
    // The handshake state is moved out and the variant left empty, so after a failed step the
    // session holds no Noise state before fail_session removes it.
    auto state = std::move(std::get<noise::HandshakeState>(s.noise));
    s.noise = std::monostate{};
    auto step = noise::handshake_step(std::move(state), payload);
    if (!step.ok()) return fail_session(host, bind, step.error());
    if (auto* reply = std::get_if<noise::Reply>(&*step)) {
        s.noise = std::move(reply->state);
        auto env = frames::write_envelope(frames::kData, bind, s.session, reply->message);
        if (!env.ok()) return fail_session(host, bind, env.error());
        send_binary(host, *env);
        return;
    }
    auto& done = std::get<noise::Done>(*step);
    // The handshake is finished, and the phone's static key must equal the key in the registry
    // entry, else the session is refused.
    if (!keys_equal(done.remote_static, s.entry.static_key)) {
        return fail_session(host, bind, pv::Error("the phone's key doesn't match Vesmark's records"));
    }
    s.noise = std::move(done.transport);
    // A registered device goes straight to active; one known only from a pair intent enters
    // pairing and needs a pairing offer to be accepted.
    if (!s.entry.from_intent) {
        s.stage = Stage::active;
        return;
    }
    s.stage = Stage::pairing;
    // The pairing code is derived from the handshake hash; a missing offer_pairing callback, or
    // one that returns false, ends the session.
    const std::string code = noise::pairing_code(done.handshake_hash);
    if (!host.deps.offer_pairing || !host.deps.offer_pairing(bind, s.entry, code)) {
        fail_session(host, bind, pv::Error("no pairing is waiting for this phone"));
    }
}

// A whole message of a pairing phone.
pv::Status pairing_message(PhoneHost& host, const std::string& bind, const frames::Message& m) {
    // While pairing, only wait, finalize and ping are accepted; any other kind returns an error,
    // and transport_data then fails the session.
    switch (m.kind) {
        case frames::kPairingWait: return pv::ok();
        case frames::kPairingFinalize:
            if (host.deps.finalize_pairing) host.deps.finalize_pairing(bind);
            return pv::ok();
        case frames::kPing: send_message(host, bind, frames::kPong, {}, m.id); return pv::ok();
        default: return pv::Error("unexpected frame during pairing");
    }
}

// A transport message of a session in the pairing or active stage.
void transport_data(PhoneHost& host, PhoneSession& s, std::span<const std::uint8_t> payload) {
    const std::string bind = s.bind;
    auto plain = noise::decrypt(std::get<noise::TransportState>(s.noise), payload);
    if (!plain.ok()) return fail_session(host, bind, plain.error());
    // Decrypted chunks are collected until a message is whole; a chunk that completes nothing
    // yields an empty optional and returns here.
    auto whole = s.reassembler.push(*plain);
    if (!whole.ok()) return fail_session(host, bind, whole.error());
    if (!*whole) return;
    const frames::Message m = std::move(**whole);
    // Pairing sessions get the small pairing protocol, while active ones hand the message to the
    // request handler with the session's credential.
    pv::Status handled = s.stage == Stage::pairing
                             ? pairing_message(host, bind, m)
                             : handle_request_frame(host, bind, s.credential, m.kind, m.id, m.bytes);
    if (!handled.ok()) fail_session(host, bind, handled.error());
}

void phone_data(PhoneHost& host, const frames::Envelope& env) {
    auto it = host.sessions.find(env.bind);
    if (it == host.sessions.end() || it->second.session != env.session) return;
    PhoneSession& s = it->second;
    s.last_activity = host.now();
    if (s.stage == Stage::handshake) {
        handshake_data(host, s, env.payload);
    } else {
        transport_data(host, s, env.payload);
    }
}

}  // namespace

void handle_relay_message(PhoneHost& host, std::span<const std::uint8_t> message) {
    auto env = frames::read_envelope(message);
    if (!env.ok()) return log_host(host, env.error());
    // Every readable envelope is acknowledged with its session and byte count before it is
    // handled, including the kinds ignored below.
    const auto ack = frames::write_ack(env->session, message.size());
    send_binary(host, ack);
    switch (env->type) {
        case frames::kConnected: return phone_connected(host, *env);
        case frames::kDisconnected: return phone_disconnected(host, *env);
        case frames::kData:
            if (!host.sessions.empty()) phone_data(host, *env);
            return;
        default: return;
    }
}

void send_binary(PhoneHost& host, std::span<const std::uint8_t> bytes) {
    if (!host.deps.sink) return;
    auto written = host.deps.sink->write_binary(bytes);
    // A failed write is reported through lost_connection when that callback is set; the caller is
    // not told.
    if (!written.ok() && host.deps.lost_connection) host.deps.lost_connection(written.error());
}

void send_message(PhoneHost& host, std::string_view bind, std::uint8_t kind,
                  std::span<const std::uint8_t> body, std::uint32_t message_id) {
    auto it = host.sessions.find(bind);
    // Only pairing and active sessions have a transport state to encrypt with, so a handshake
    // session gets nothing.
    if (it == host.sessions.end() || it->second.stage == Stage::handshake) return;
    PhoneSession& s = it->second;
    auto* transport = std::get_if<noise::TransportState>(&s.noise);
    if (!transport) return;
    // Encrypt with a copy so that nothing is spent when a part fails.
    noise::TransportState work = *transport;
    std::vector<frames::Bytes> envelopes;
    for (const auto& frame : frames::chunk_message(kind, message_id, body)) {
        auto sealed = noise::encrypt(work, frame);
        if (!sealed.ok()) return;
        auto env = frames::write_envelope(frames::kData, bind, s.session, *sealed);
        if (!env.ok()) return;
        envelopes.push_back(std::move(env).value());
    }
    *transport = work;
    for (const auto& env : envelopes) send_binary(host, env);
}

void close_session(PhoneHost& host, std::string_view bind, std::uint16_t code) {
    cancel_bind(host, bind);
    auto it = host.sessions.find(bind);
    if (it == host.sessions.end()) return;
    // The session number and the key are copied before the erase, because the iterator and its key
    // go away with the entry.
    const std::uint64_t session = it->second.session;
    const std::string key = it->first;
    host.sessions.erase(it);
    std::uint8_t payload[2];
    put_be16(payload, code);
    send_envelope(host, frames::kClose, key, session, payload);
}

void drop_sessions(PhoneHost& host) {
    for (const auto& [bind, s] : host.sessions) cancel_bind(host, bind);
    host.sessions.clear();
}

std::vector<std::string> idle_sessions(const PhoneHost& host) {
    std::vector<std::string> out;
    const auto now = host.now();
    for (const auto& [bind, s] : host.sessions) {
        if (now - s.last_activity >= kIdleAfter) out.push_back(bind);
    }
    return out;
}

std::vector<std::string> subscribed_sessions(const PhoneHost& host) {
    std::vector<std::string> out;
    for (const auto& [bind, s] : host.sessions) {
        if (s.stage == Stage::active && s.subscribed) out.push_back(bind);
    }
    return out;
}

}  // namespace mobile::host
