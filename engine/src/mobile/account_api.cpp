#include "mobile/account_api.h"

#include <sodium.h>

#include <ctime>
#include <limits>

#include "common/json/reader.h"
#include "common/sha256.h"
#include "mobile/http_call.h"
#include "mobile/key_text.h"
#include "mobile/uuid_text.h"

namespace mobile::api {

// [SECTION] answers
// [SECTION] the access token
// [SECTION] signing
// [SECTION] calls
// [SECTION] bodies

namespace {

constexpr const char* kOriginVar = "PYRVANE_ACCOUNT_URL";
constexpr const char* kKeyVar = "PYRVANE_ACCOUNT_KEY";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Base64url without padding, strict: no character outside the alphabet, no
// length that no byte count gives, unused bits zero.
std::optional<std::string> decode_base64url(std::string_view s) {
    if (s.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
            acc &= (1u << bits) - 1;
        }
    }
    if (acc != 0) return std::nullopt;
    return out;
}

CallError failed(std::string text) { return CallError{std::move(text), std::nullopt}; }

struct Service {
    std::string origin;
    std::string key;
};

CallResult<Service> service() {
    auto origin = net::service_origin(kOriginVar);
    if (!origin.ok()) return failed(origin.error().message);
    const char* key = std::getenv(kKeyVar);
    if (!key || !*key) return failed(std::string(kKeyVar) + " is not set");
    return Service{std::move(*origin), key};
}

CallResult<pv::json::Value> answer_of(pv::Result<net::HttpAnswer> answer) {
    if (!answer.ok()) return failed(answer.error().message);
    return request_error(answer->status, answer->body);
}

}  // namespace

// [SECTION] answers

std::string AccountError::text() const {
    return message + " (" + (code ? *code : std::to_string(status)) + ")";
}

CallResult<pv::json::Value> request_error(long status, std::string_view body) {
    auto parsed = pv::json::parse(body);
    pv::json::Value value = parsed.ok() ? std::move(*parsed) : pv::json::Value();
    if (status >= 200 && status <= 299) return value;
    auto text_member = [&](std::string_view key) -> const std::string* {
        if (!value.is_object()) return nullptr;
        const pv::json::Value* m = value.find(key);
        return m && m->is_string() ? &m->as_string() : nullptr;
    };
    AccountError e;
    e.status = static_cast<std::uint16_t>(status);
    if (const std::string* c = text_member("code"))
        e.code = *c;
    else if (const std::string* c = text_member("error"))
        e.code = *c;
    if (const std::string* m = text_member("message"))
        e.message = *m;
    else if (const std::string* m = text_member("msg"))
        e.message = *m;
    else
        e.message = "request failed";
    return CallError{e.text(), std::move(e)};
}

std::optional<std::int64_t> json_i64(const pv::json::Value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->num_kind() == pv::json::NumKind::I64) return v->as_i64();
    if (v->num_kind() == pv::json::NumKind::U64 &&
        v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->as_u64());
    return std::nullopt;
}

// [SECTION] the access token

std::optional<std::string> session_id(std::string_view token) {
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view middle = token.substr(dot + 1);
    middle = middle.substr(0, middle.find('.'));
    while (middle.ends_with('=')) middle.remove_suffix(1);
    const auto bytes = decode_base64url(middle);
    if (!bytes) return std::nullopt;
    auto value = pv::json::parse(*bytes);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    const pv::json::Value* id = value->find("session_id");
    if (!id || !id->is_string()) return std::nullopt;
    return id->as_string();
}

// [SECTION] signing

std::string signed_text(std::string_view action, std::string_view session_id, std::string_view request_id,
                        std::string_view digest, std::int64_t ts) {
    std::string out = "vesmark-mobile/v1\n";
    out.append(action).append("\n");
    out.append(session_id).append("\n");
    out.append(request_id).append("\n");
    out.append(digest).append("\n");
    out += std::to_string(ts);
    return out;
}

std::string body_digest(std::string_view bytes) { return host::key_text(pv::sha256(bytes)); }

namespace {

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
    const auto session = session_id(access_token);
    if (!session) return failed(std::string(kMissingSessionId));
    auto svc = service();
    if (!svc.ok()) return svc.error();
    const std::string bytes = pv::json::compact(body);
    const std::string request_id = host::new_uuid_text();
    const std::int64_t ts = static_cast<std::int64_t>(std::time(nullptr));
    const auto sig =
        signature(identity.sign_seed, signed_text(action, *session, request_id, body_digest(bytes), ts));
    if (!sig) return failed("the host's signing key is invalid");
    const std::vector<std::string> headers = {
        "authorization: Bearer " + std::string(access_token),
        "apikey: " + svc.value().key,
        "content-type: application/json",
        "x-vesmark-request-id: " + request_id,
        "x-vesmark-request-ts: " + std::to_string(ts),
        "x-vesmark-signature: " + *sig,
    };
    net::HttpClient client;
    return answer_of(
        client.post(svc.value().origin + "/functions/v1/" + std::string(function), headers, bytes));
}

CallResult<pv::json::Value> table_get(std::string_view path_and_query, std::string_view access_token) {
    auto svc = service();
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
    const pv::json::Value* ticket = v.is_object() ? v.find("ticket") : nullptr;
    if (!ticket || !ticket->is_string()) return failed(std::string(kInvalidTicket));
    return ticket->as_string();
}

// [SECTION] bodies

pv::json::Sorted ticket_body(const host::HostIdentity& identity) {
    return {{"role", "host"}, {"hostId", identity.host_id}, {"key", identity.static_public}};
}

pv::json::Sorted pair_create_body(const host::HostIdentity& identity, std::string_view name,
                                  std::string_view platform, std::string_view machine) {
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
