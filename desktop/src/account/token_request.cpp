/*
 * Talks to the service's token and logout endpoints. token_request posts a JSON body built by its
 * callers and turns a transport failure, an error status or a good reply into a TokenResult, using
 * read_token_reply for the last. Copies of the key, tokens and passwords in requests, bodies and
 * replies are wiped once used.
 */
#include "account/token_request.h"

#include <algorithm>

#include "common/json/reader.h"
#include "common/wipe.h"
#include "os/http_client.h"

namespace account {
namespace {

// The longest service sentence passed on; a longer one gives the plain status text instead.
constexpr std::size_t kServiceTextLimit = 300;

os::HttpRequest service_request(const Service& service, std::string path) {
    os::HttpRequest r;
    r.url = service.auth_base + std::move(path);
    r.headers.push_back("apikey: " + service.key);
    r.post = true;
    r.limit = service.limit;
    r.body_limit = kReplyLimit;
    // Redirects are not followed, so the key and the body go only to the configured address.
    r.follow_redirects = false;
    return r;
}

// Scrubs the request's copies of the key and the body.
void wipe_request(os::HttpRequest& r) {
    for (std::string& h : r.headers) pv::wipe(h);
    pv::wipe(r.body);
}

// Status 0 marks a failure with no HTTP status, which is_bad_request_error never counts as a
// refusal.
TokenResult failed(pv::Error error, long status = 0) {
    TokenResult r;
    r.failure = TokenFailure{std::move(error), status};
    return r;
}

// The service's own sentence in an error reply ("Invalid login
// credentials"), when it gives a short plain one.
// A text that repeats a value the request sent (the password, a token) is
// not shown: error texts reach the log.
std::optional<std::string> service_error_text(std::string_view body, const pv::json::Sorted& sent) {
    auto reply = pv::json::parse(body);
    if (!reply.ok() || !reply->is_object()) return std::nullopt;
    // Keys are tried in this order, and the first usable text wins.
    for (const char* key : {"error_description", "msg", "message"}) {
        const pv::json::Value* v = reply->find_last(key);
        if (v == nullptr || !v->is_string()) continue;
        const std::string& text = v->as_string();
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            // Bytes of 0x80 and up pass, so UTF-8 text is kept; control bytes and DEL are not.
            return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
        });
        const bool repeats = std::any_of(sent.begin(), sent.end(), [&](const pv::json::Sorted& value) {
            // Shorter values match ordinary words by chance.
            return value.is_string() && value.get_ref<const std::string&>().size() >= 3 &&
                   text.find(value.get_ref<const std::string&>()) != std::string::npos;
        });
        if (!text.empty() && text.size() <= kServiceTextLimit && plain && !repeats) return text;
    }
    return std::nullopt;
}

// The error of a status of 400 or more, with the service's own text as its
// cause, or the status when it gives none.
TokenResult status_failure(long status, std::string_view body, const pv::json::Sorted& sent) {
    // 401 gives kRefused; 404 or 500 give kServiceProblem. The cause is the service's sentence, or
    // "the service answered with status 500" when the reply has no usable one.
    pv::Error e(std::string(status >= 400 && status <= 403 ? kRefused : kServiceProblem));
    e.causes.push_back(service_error_text(body, sent)
                           .value_or("the service answered with status " + std::to_string(status)));
    return failed(std::move(e), status);
}

std::chrono::seconds lifetime(const pv::json::Value* expires_in) {
    // A missing, non-numeric or non-U64 expires_in gets the default; other values are clamped
    // between kShortestLifetime and kLongestLifetime.
    if (expires_in == nullptr || !expires_in->is_number() || expires_in->num_kind() != pv::json::NumKind::U64)
        return kDefaultLifetime;
    const std::uint64_t s = expires_in->as_u64();
    if (s < static_cast<std::uint64_t>(kShortestLifetime.count())) return kShortestLifetime;
    if (s > static_cast<std::uint64_t>(kLongestLifetime.count())) return kLongestLifetime;
    return std::chrono::seconds(static_cast<std::int64_t>(s));
}

}  // namespace

pv::Result<AccountSession> read_token_reply(std::string_view body, Instant now) {
    pv::json::Value reply = PV_TRY(pv::json::parse(body));
    const pv::json::Value* access = reply.is_object() ? reply.find_last("access_token") : nullptr;
    if (access == nullptr || !access->is_string()) return pv::Error("missing access token");
    const pv::json::Value* refresh = reply.find_last("refresh_token");
    if (refresh == nullptr || !refresh->is_string()) return pv::Error("missing refresh token");
    AccountSession s;
    s.access_token = access->as_string();
    s.refresh_token = refresh->as_string();
    s.email = std::string(kNoEmail);
    if (const pv::json::Value* user = reply.find_last("user"); user != nullptr && user->is_object()) {
        if (const pv::json::Value* email = user->find_last("email"); email != nullptr && email->is_string())
            s.email = email->as_string();
    }
    s.expires_at = now + lifetime(reply.find_last("expires_in"));
    // The session holds its own copies by now, so the parsed reply's top-level strings are wiped.
    for (pv::json::Member& m : reply.members())
        if (m.value.is_string()) pv::wipe(m.value.as_string());
    return s;
}

TokenResult token_request(const Service& service, std::string_view grant, const pv::json::Sorted& body,
                          const Clock& clock) {
    if (service.unavailable) return failed(*service.unavailable);
    os::HttpRequest request = service_request(service, "/token?grant_type=" + std::string(grant));
    request.headers.push_back("Content-Type: application/json");
    request.body = pv::json::compact(body);
    auto answer = os::http_exchange(request);
    // Wiped whether or not the exchange succeeded.
    wipe_request(request);
    if (!answer.ok()) {
        // An over-long reply means the service was reached, so its own error is kept instead of
        // the can't-reach text.
        if (answer.error().message == os::too_large_text(kReplyLimit))
            return failed(std::move(answer).error());
        pv::Error e(cant_reach_text(service.host));
        e.causes.push_back(answer.error().full_text());
        return failed(std::move(e));
    }
    if (answer->status >= 400) {
        // The sent body goes along so that a service text repeating a sent value is left out.
        TokenResult r = status_failure(answer->status, answer->body, body);
        pv::wipe(answer->body);
        return r;
    }
    // now is taken after the reply arrives, so the lifetime counts from receipt.
    auto session = read_token_reply(answer->body, clock.now());
    pv::wipe(answer->body);
    if (!session.ok()) return failed(std::move(session).error());
    TokenResult r;
    r.session = std::move(*session);
    return r;
}

TokenResult refresh_session(const Service& service, const std::string& refresh_token, const Clock& clock) {
    pv::json::Sorted body{{"refresh_token", refresh_token}};
    TokenResult r = token_request(service, "refresh_token", body, clock);
    pv::wipe(body["refresh_token"].get_ref<std::string&>());
    return r;
}

// Clearing the two low bits maps 400-403 onto 400: 402 matches, while 404 and 0 (no status) do
// not.
bool is_bad_request_error(const TokenFailure& failure) { return (failure.status & ~3L) == 400; }

void sign_out_request(const Service& service, const std::string& access_token) {
    if (service.unavailable) return;
    os::HttpRequest request = service_request(service, "/logout");
    request.headers.push_back("Authorization: Bearer " + access_token);
    (void)os::http_exchange(request);
    wipe_request(request);
}

}  // namespace account
