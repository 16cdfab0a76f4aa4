/*
 * Builds and sends this host's calls to the account service: a signed POST to one of its functions
 * and a plain authorised GET of a table. Each call first runs service(), which checks the token
 * and reads the origin and key from the environment on every call. signed_request then writes the
 * body once, digests exactly those bytes, signs signed_text with a key derived from the identity's
 * seed, and posts. answer_of turns the HTTP outcome into a result. relay_ticket is signed_request
 * with ticket_body, plus a check of the answer's shape; the body builders only assemble sorted
 * objects.
 */
#include "mobile/account_api.h"

#include <sodium.h>

#include <cstdlib>
#include <ctime>

#include "common/sha256.h"
#include "mobile/http_call.h"
#include "mobile/key_text.h"
#include "mobile/uuid_text.h"

namespace mobile::api {

// [SECTION] signing
// [SECTION] calls
// [SECTION] bodies

namespace {

constexpr const char* kOriginVar = "PYRVANE_ACCOUNT_URL";
constexpr const char* kKeyVar = "PYRVANE_ACCOUNT_KEY";

// A CallError with a message and an empty optional; used for every failure found before the
// exchange or in transport.
CallError failed(std::string text) { return CallError{std::move(text), std::nullopt}; }

struct Service {
    std::string origin;
    std::string key;
};

// Header values never carry a control character: a line break would start a
// header of its own.
bool header_safe(std::string_view value) {
    // Rejects bytes below 0x20 and DEL; bytes 0x80 and above pass because c is unsigned. For
    // example "ab\r\nc" fails at '\r' (0x0d).
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Checks run in the order token, origin, key, and the first failure is returned, so a bad token
// fails even with a complete environment. The error texts name the variable, never its value.
CallResult<Service> service(std::string_view access_token) {
    if (!header_safe(access_token)) return failed("the Vesmark session token is not usable");
    auto origin = net::service_origin(kOriginVar);
    if (!origin.ok()) return failed(origin.error().message);
    const char* key = std::getenv(kKeyVar);
    // An unset variable and an empty one give the same "is not set" error.
    if (!key || !*key) return failed(std::string(kKeyVar) + " is not set");
    if (!header_safe(key)) return failed(std::string(kKeyVar) + " is not usable");
    return Service{std::move(*origin), key};
}

// Only a transport failure, meaning no answer at all, becomes its message here; any answer,
// whatever its status, goes to request_error with its status and body.
CallResult<pv::json::Value> answer_of(pv::Result<net::HttpAnswer> answer) {
    if (!answer.ok()) return failed(answer.error().message);
    return request_error(answer->status, answer->body);
}

}  // namespace

// [SECTION] signing

std::string signed_text(std::string_view action, std::string_view session_id, std::string_view request_id,
                        std::string_view digest, std::int64_t ts) {
    // The lines are joined by "\n" with none after the timestamp. For example ts 42 makes the last
    // line "42" and ends the text. Any change to the order, the separators or the first line
    // changes every signature.
    std::string out = "vesmark-mobile/v1\n";
    out.append(action).append("\n");
    out.append(session_id).append("\n");
    out.append(request_id).append("\n");
    out.append(digest).append("\n");
    out += std::to_string(ts);
    return out;
}

// The caller must pass exactly the bytes it sends, as signed_request does with `bytes`, or the
// digest will not match the body.
std::string body_digest(std::string_view bytes) { return host::key_text(pv::sha256(bytes)); }

namespace {

// Derives the Ed25519 pair from the decoded 32-byte seed on every call, signs detached, and wipes
// the seed and the secret key before returning. It returns nullopt only when the seed text does
// not decode.
std::optional<std::string> signature(std::string_view seed_text, std::string_view text) {
    auto seed = host::decode_key32(seed_text);
    if (!seed) return std::nullopt;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed->data());
    sodium_memzero(seed->data(), seed->size());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
    sodium_memzero(sk, sizeof sk);
    return host::key_text(sig);
}

}  // namespace

// [SECTION] calls

CallResult<pv::json::Value> signed_request(std::string_view function, std::string_view action,
                                           const pv::json::Sorted& body, const host::HostIdentity& identity,
                                           std::string_view access_token) {
    // The session id is needed for the signed text, so a token without one fails before the
    // environment is read or anything is sent.
    const auto session = session_id(access_token);
    if (!session) return failed(std::string(kMissingSessionId));
    auto svc = service(access_token);
    if (!svc.ok()) return svc.error();
    // The body is written once, and this one string is both digested and posted, so the signature
    // covers exactly the bytes sent.
    const std::string bytes = pv::json::compact(body);
    const std::string request_id = host::new_uuid_text();
    // The same whole-second value goes into both the signed text and the x-vesmark-request-ts
    // header.
    const std::int64_t ts = static_cast<std::int64_t>(std::time(nullptr));
    const auto sig =
        signature(identity.sign_seed, signed_text(action, *session, request_id, body_digest(bytes), ts));
    if (!sig) return failed("the host's signing key is invalid");
    // The token and key appear only in these headers, never in an error text.
    const std::vector<std::string> headers = {
        "authorization: Bearer " + std::string(access_token),
        "apikey: " + svc.value().key,
        "content-type: application/json",
        "x-vesmark-request-id: " + request_id,
        "x-vesmark-request-ts: " + std::to_string(ts),
        "x-vesmark-signature: " + *sig,
    };
    // A fresh client per call; the post blocks until an answer arrives or the client gives up.
    net::HttpClient client;
    return answer_of(
        client.post(svc.value().origin + "/functions/v1/" + std::string(function), headers, bytes));
}

// An unsigned read: it has no session id check, no request id and no signature. path_and_query is
// appended as given, without escaping.
CallResult<pv::json::Value> table_get(std::string_view path_and_query, std::string_view access_token) {
    auto svc = service(access_token);
    if (!svc.ok()) return svc.error();
    const std::vector<std::string> headers = {
        "authorization: Bearer " + std::string(access_token),
        "apikey: " + svc.value().key,
        "accept: application/json",
    };
    net::HttpClient client;
    return answer_of(client.get(svc.value().origin + "/rest/v1/" + std::string(path_and_query), headers));
}

CallResult<std::string> relay_ticket(const host::HostIdentity& identity, std::string_view access_token) {
    auto answer =
        signed_request("mobile-relay-ticket", "ticket-host", ticket_body(identity), identity, access_token);
    if (!answer.ok()) return answer.error();
    const pv::json::Value& v = answer.value();
    // A non-object answer, a missing field or a non-string such as {"ticket":5} gives
    // kInvalidTicket; {"ticket":""} succeeds with an empty string.
    const pv::json::Value* ticket = v.is_object() ? v.find("ticket") : nullptr;
    if (!ticket || !ticket->is_string()) return failed(std::string(kInvalidTicket));
    return ticket->as_string();
}

// [SECTION] bodies

pv::json::Sorted ticket_body(const host::HostIdentity& identity) {
    // The role is always "host"; when written, the keys come out as hostId, key, role.
    return {{"role", "host"}, {"hostId", identity.host_id}, {"key", identity.static_public}};
}

pv::json::Sorted pair_create_body(const host::HostIdentity& identity, std::string_view name,
                                  std::string_view platform, std::string_view machine) {
    // When written, the keys come out in the order hostId, hostSignPub, hostStaticPub, machine,
    // name, platform, whatever their order here.
    return {{"hostId", identity.host_id},
            {"hostSignPub", identity.sign_public_key()},
            {"hostStaticPub", identity.static_public},
            {"name", std::string(name)},
            {"platform", std::string(platform)},
            {"machine", std::string(machine)}};
}

pv::json::Sorted pair_decide_body(std::string_view intent_id, std::string_view bind,
                                  std::string_view device_static_pub, std::string_view device_sign_pub,
                                  bool allow, std::int64_t state_version) {
    // allow picks the word "approve" or "deny"; stateVersion is passed through as given.
    return {{"intentId", std::string(intent_id)},
            {"bind", std::string(bind)},
            {"deviceStaticPub", std::string(device_static_pub)},
            {"deviceSignPub", std::string(device_sign_pub)},
            {"decision", allow ? "approve" : "deny"},
            {"stateVersion", state_version}};
}

pv::json::Sorted pair_finalize_body(std::string_view intent_id, std::int64_t state_version) {
    return {{"intentId", std::string(intent_id)}, {"stateVersion", state_version}};
}

pv::json::Sorted device_revoke_body(std::string_view host_id, std::string_view bind) {
    return {{"hostId", std::string(host_id)}, {"bind", std::string(bind)}};
}

}  // namespace mobile::api
