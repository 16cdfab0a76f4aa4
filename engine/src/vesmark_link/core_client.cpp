/*
 * Chooses which identity a client presents to the core and wraps every request it sends. The
 * pairing calls go through pairing_error with no bearer. Every other call goes through command,
 * which builds the envelope, adds the client's credential as a bearer and turns the reply into
 * either its result or an error text. Each command raises the client's request_counter, so request
 * ids never repeat within one client. says_revoked and says_slow_down then search those error
 * texts for the words that command and the core put in them.
 */
#include "vesmark_link/core_client.h"

#include <fmt/format.h>

#include "platform/support.h"

namespace vesmark_link {

namespace {

// Added to the clock read at send time. It is the same 10 s span that HttpAgent allows for the
// whole exchange.
constexpr std::uint64_t kDeadlineMillis = 10'000;

// Gives a pointer into `j`, valid only while `j` lives. Gives null for a non-object, a missing key
// or a value that is not a string, so callers can chain lookups without checks.
const std::string* text_at(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// Works like text_at but for a nested object. Null stands for every "not there" case.
const Json* object_at(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return nullptr;
    return &*it;
}

// Only 2xx statuses count as success. Redirects and 1xx do not.
bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

// A saved identity always wins over the run file's command-line credential. The new client starts
// with no known canvases, a counter of 0 and a fresh HttpAgent.
CoreClient client_kind(const CoreRun& run, const std::optional<model::Saved>& saved) {
    CoreClient c;
    c.run = run;
    if (saved) {
        c.client_id = saved->client_id;
        c.credential = saved->credential;
        c.kind = std::string(kPairedKind);
    } else {
        c.client_id = std::string(kCliClientId);
        c.credential = run.cli_credential;
        c.kind = std::string(kCliKind);
    }
    return c;
}

// The status decides the outcome: 2xx hands back the body and 404 gets its own text. Any other
// status picks a message from error.message, then the top-level message, then "pairing failed".
// For example, 409 with {"error":{"message":"busy"}} gives "busy (409)".
pv::Result<Json> pairing_error(CoreClient& client, const std::string& path, const Json& body) {
    HttpReply reply = PV_TRY(client.http.post_json(client.run.port, path, std::nullopt, body));
    if (success(reply.status)) return std::move(reply.body);
    if (reply.status == 404)
        return pv::Error("unsupported: this version of Vesmark can't pair with Pyrvane yet");
    std::string message = "pairing failed";
    const Json* error = object_at(reply.body, "error");
    if (const std::string* m = error ? text_at(*error, "message") : nullptr)
        message = *m;
    else if (const std::string* top = text_at(reply.body, "message"))
        message = *top;
    return pv::Error(fmt::format("{} ({})", message, reply.status));
}

pv::Result<PairStarted> pair_request(CoreClient& client, const std::string& client_id) {
    Json body = {{"clientId", client_id}, {"name", kClientName}, {"version", kEngineVersionText}};
    // Both fields must be strings in a successful reply, or the start counts as failed.
    Json reply = PV_TRY(pairing_error(client, "/pair/request", body));
    const std::string* request_id = text_at(reply, "requestId");
    if (!request_id) return pv::Error("no requestId");
    const std::string* code = text_at(reply, "code");
    if (!code) return pv::Error("no code");
    return PairStarted{*request_id, *code};
}

pv::Result<PairState> pair_poll(CoreClient& client, const std::string& client_id,
                                const std::string& request_id) {
    Json body = {{"clientId", client_id}, {"requestId", request_id}};
    Json reply = PV_TRY(pairing_error(client, "/pair/poll", body));
    PairState out;
    const std::string* state = text_at(reply, "state");
    // A reply without a string state reads as still pending.
    out.state = state ? *state : "pending";
    // The credential is taken whenever it is a string, whatever the state says.
    if (const std::string* credential = text_at(reply, "credential")) out.credential = *credential;
    return out;
}

pv::Result<Json> command(CoreClient& client, std::string_view method, const Json& payload, bool idempotent) {
    // The counter is raised before the id is built, so the first command's id ends in "-1". For
    // example, at 5000 ms the id is "pyrvane-5000-1". The counter keeps ids apart even within one
    // millisecond.
    client.request_counter += 1;
    const std::string request_id =
        fmt::format("pyrvane-{}-{}", platform::unix_millis(), client.request_counter);
    Json body = Json::object();
    body["apiVersion"] = kApiVersion;
    body["requestId"] = request_id;
    // This reads the clock again, so the deadline counts from just after the id was made.
    body["deadlineAt"] = platform::unix_millis() + kDeadlineMillis;
    body["principal"] = {{"kind", client.kind}, {"id", client.client_id}};
    body["method"] = std::string(method);
    body["payload"] = payload;
    // The key is derived from the request id, so it changes with every call.
    if (idempotent) body["idempotencyKey"] = request_id + "-m";

    HttpReply reply = PV_TRY(client.http.post_json(
        client.run.port, "/command",
        std::pair<std::string, std::string>{"Authorization", "Bearer " + client.credential}, body));
    // A missing error object is replaced by an empty one, so code and message simply come out
    // null.
    const Json* error = object_at(reply.body, "error");
    const Json none = Json::object();
    const Json& e = error ? *error : none;
    const std::string* code = text_at(e, "code");
    const std::string* message = text_at(e, "message");
    if (!success(reply.status)) {
        const Json* details = object_at(e, "details");
        // Only a boolean true at error.details.revoked marks the credential as revoked.
        const bool revoked = details && details->contains("revoked") && (*details)["revoked"].is_boolean() &&
                             (*details)["revoked"].get<bool>();
        // The "revoked" word in this text is what says_revoked detects.
        if (reply.status == 401 || revoked)
            return pv::Error("revoked: " + (message ? *message : std::string("not authorized")));
        return pv::Error((code ? *code : std::string("error")) + ": " +
                         (message ? *message : std::string("request failed")));
    }
    // A 2xx reply still fails unless "ok" is the boolean true. A missing "result" gives a null
    // Json.
    auto ok = reply.body.find("ok");
    if (ok != reply.body.end() && ok->is_boolean() && ok->get<bool>()) {
        auto result = reply.body.find("result");
        return result == reply.body.end() ? Json() : *result;
    }
    // A 2xx reply without ok gives "<code>: " with an empty message when the core names none, for
    // example "error: ".
    return pv::Error((code ? *code : std::string("error")) + ": " + (message ? *message : std::string()));
}

// A plain, case-sensitive substring test.
bool says_revoked(std::string_view text) { return text.find("revoked") != std::string_view::npos; }

// Either text anywhere in the error counts, case-sensitive.
bool says_slow_down(std::string_view text) {
    return text.find("BACKPRESSURE") != std::string_view::npos ||
           text.find("rate limit") != std::string_view::npos;
}

}  // namespace vesmark_link
