// The one exchange that yields a session: POST <auth base>/token?grant_type=
// <grant> with a JSON body (grants `password`, `refresh_token`, `pkce`), and
// the reading of its reply. Also the sign-out request, and the failure texts.
//
// Threads: any; the calls block for up to the service's limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/service.h"
#include "account/session.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace account {

inline constexpr std::string_view kRefused = "Vesmark sign-in failed; check your email and password";
inline constexpr std::string_view kServiceProblem =
    "Vesmark's sign-in service had a problem; try again in a minute";
inline constexpr std::string_view kNoEmail = "Vesmark account";

// Session lengths: `expires_in` when absent or not a non-negative integer,
// and the bounds it is held to.
inline constexpr std::chrono::seconds kDefaultLifetime{3600};
inline constexpr std::chrono::seconds kShortestLifetime{60};
inline constexpr std::chrono::seconds kLongestLifetime{86400};

// A failed token request: the text the user reads (the call's own error as
// its cause) and, when the service answered with a status of 400 or more,
// that status (0 otherwise).
struct TokenFailure {
    pv::Error error;
    long status = 0;
};

struct TokenResult {
    std::optional<AccountSession> session;  // set on success
    TokenFailure failure;                   // otherwise

    bool ok() const { return session.has_value(); }
};

// The token request with the grant and body (written with its keys in byte
// order). The body's text is wiped once sent.
TokenResult token_request(const Service& service, std::string_view grant, const pv::json::Sorted& body,
                          const Clock& clock);

// The token request with grant `refresh_token` and {"refresh_token": token}.
TokenResult refresh_session(const Service& service, const std::string& refresh_token, const Clock& clock);

// Reads a reply body that came with a status below 400 into a session whose
// expiry counts from `now`: the reader's error for a body that is not one
// JSON value, "missing access token", "missing refresh token".
pv::Result<AccountSession> read_token_reply(std::string_view body, Instant now);

// Whether the service refused the request as a bad one: a status from 400 to 403.
bool is_bad_request_error(const TokenFailure& failure);

// POST <auth base>/logout with the access token as the bearer; the reply and
// any error are dropped.
void sign_out_request(const Service& service, const std::string& access_token);

}  // namespace account
