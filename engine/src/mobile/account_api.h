// The phone link's calls to the maker's account service: a signed call to one
// of the service's functions (POST <origin>/functions/v1/<name>), a plain
// authorised read of a table (GET <origin>/rest/v1/<path and query>), and the
// reader of the service's answers. The origin is PYRVANE_ACCOUNT_URL and the
// anonymous key PYRVANE_ACCOUNT_KEY; while either is unset a call fails with a
// sentence naming it, and nothing is sent; so does a token or key with a
// control character, which could not travel as a header.
//
// A signed call carries six headers, in this order: authorization ("Bearer "
// and the access token), apikey, content-type, x-vesmark-request-id (a fresh
// v4 UUID), x-vesmark-request-ts (whole seconds) and x-vesmark-signature: the
// Ed25519 signature, with the host's signing key, of the six lines
//
//   vesmark-mobile/v1 \n <action> \n <session id> \n <request id> \n <digest> \n <ts>
//
// (no line feed at the end), where the digest is the base64url SHA-256 of
// exactly the body bytes sent and the session id is the `session_id` of the
// access token's middle part. Bodies are compact JSON, keys in byte order.
//
// The access token and the anonymous key never reach a log or an error text.
// Every call builds its own client with a 15-second limit and blocks; the phone
// host's thread makes them. Nothing is retried here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "mobile/host_identity.h"
#include "mobile/service_answer.h"

namespace mobile::api {

inline constexpr std::string_view kInvalidTicket = "ticket response is invalid";

// The six signed lines.
std::string signed_text(std::string_view action, std::string_view session_id, std::string_view request_id,
                        std::string_view digest, std::int64_t ts);

// The base64url (no "=") SHA-256 of the bytes.
std::string body_digest(std::string_view bytes);

// One signed call of the function `function` with the action word and body.
CallResult<pv::json::Value> signed_request(std::string_view function, std::string_view action,
                                           const pv::json::Sorted& body, const host::HostIdentity& identity,
                                           std::string_view access_token);

// One authorised table read of `path_and_query` under /rest/v1/.
CallResult<pv::json::Value> table_get(std::string_view path_and_query, std::string_view access_token);

// The relay ticket of this host: the answer's string `ticket` (possibly
// empty), else kInvalidTicket.
CallResult<std::string> relay_ticket(const host::HostIdentity& identity, std::string_view access_token);

// The bodies of the service's functions, keys in byte order when written.
pv::json::Sorted ticket_body(const host::HostIdentity& identity);
pv::json::Sorted pair_create_body(const host::HostIdentity& identity, std::string_view name,
                                  std::string_view platform, std::string_view machine);
pv::json::Sorted pair_decide_body(std::string_view intent_id, std::string_view bind,
                                  std::string_view device_static_pub, std::string_view device_sign_pub,
                                  bool allow, std::int64_t state_version);
pv::json::Sorted pair_finalize_body(std::string_view intent_id, std::int64_t state_version);
pv::json::Sorted device_revoke_body(std::string_view host_id, std::string_view bind);

}  // namespace mobile::api
