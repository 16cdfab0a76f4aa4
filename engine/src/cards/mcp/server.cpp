/*
 * Answers each MCP request of one session. CardsServer sends initialize to its own handler under
 * the state lock, and everything else to handle_request with a copy of the session state, so a
 * long tools/call never holds the lock. handle_request first vets the version named in _meta,
 * decides whether the newest form applies, enforces initialization, then dispatches by method.
 * Results pass through result(), which adds the newest-form markers. Tool outcomes, failures
 * included, become tool results rather than protocol errors.
 */
#include "cards/mcp/server.h"

#include <algorithm>
#include <vector>

#include "cards/mcp/tool_catalogue.h"
#include "version.h"

namespace cards::mcp {

using ::mcp::Incoming;
using ::mcp::Reply;

namespace {

// Sent as the instructions in every server description, steering the agent to the task tools
// instead of plain replies.
constexpr const char* kInstructions =
    "You have Pyrvane's tools (pyrvane): when you need the person to decide something, use ask_person "
    "instead of "
    "asking in your reply; when a step needs them (signing in, a code, a payment, anything physical), use "
    "hand_off or need_sign_in; keep them posted with set_status and set_steps; and finish with show_result.";

Sorted supported_list() {
    Sorted out = Sorted::array();
    for (const char* v : kSupportedVersions) out.push_back(v);
    return out;
}

bool is_supported(std::string_view v) {
    return std::any_of(std::begin(kSupportedVersions), std::end(kSupportedVersions),
                       [&](const char* s) { return v == s; });
}

// The request's "_meta" object, or null.
const Sorted* meta_of(const Sorted& params) {
    if (!params.is_object()) return nullptr;
    auto it = params.find("_meta");
    return it != params.end() && it->is_object() ? &*it : nullptr;
}

const Sorted* member(const Sorted* object, std::string_view key) {
    if (object == nullptr) return nullptr;
    auto it = object->find(key);
    return it != object->end() ? &*it : nullptr;
}

// Whether a value reads as the client-capabilities record: an object whose
// known members have their types.
bool reads_as_capabilities(const Sorted* v) {
    if (v == nullptr || !v->is_object()) return false;
    for (const char* key : {"experimental", "roots", "sampling", "elicitation", "tasks", "extensions"}) {
        const Sorted* m = member(v, key);
        if (m != nullptr && !m->is_object()) return false;
    }
    // member(nullptr, ...) gives null, so a missing roots passes this test; only a roots whose
    // listChanged is not a boolean fails.
    const Sorted* list_changed = member(member(v, "roots"), "listChanged");
    return list_changed == nullptr || list_changed->is_boolean();
}

// A result in the newest form gains its result type, and a listing its cache hints.
Reply result(Sorted value, bool newest, bool listing = false) {
    // For a newest-form listing such as tools/list, the result gains resultType "complete", ttlMs
    // 0 and cacheScope "private"; classic results are left untouched.
    if (newest) {
        value["resultType"] = "complete";
        if (listing) {
            value["ttlMs"] = 0;
            value["cacheScope"] = "private";
        }
    }
    return Reply::ok(std::move(value));
}

Reply empty_list(const char* key, bool newest) {
    return result(Sorted{{key, Sorted::array()}}, newest, true);
}

Reply tool_result(const pv::Result<std::string>& outcome, bool newest) {
    // A failed tool still gets a successful JSON-RPC reply: its error text becomes the content and
    // isError is true, so the agent reads the failure.
    const std::string text = outcome.ok() ? *outcome : outcome.error().full_text();
    Sorted content = Sorted::array();
    content.push_back(Sorted{{"text", text}, {"type", "text"}});
    return result(Sorted{{"content", std::move(content)}, {"isError", !outcome.ok()}}, newest);
}

}  // namespace

Sorted server_info() {
    return Sorted{{"capabilities", Sorted{{"tools", Sorted::object()}}},
                  {"instructions", kInstructions},
                  {"protocolVersion", std::string(kNewestVersion)},
                  {"serverInfo", Sorted{{"name", "pyrvane"}, {"version", std::string(kEngineVersion)}}}};
}

std::string negotiate_version(std::string_view requested) {
    // Dates compare as text. "2025-03-26" is below the newest and supported, so it is answered as
    // asked. "2026-07-28" is not below, and an unsupported "2023-01-01" fails the list test, so
    // both get "2025-11-25".
    if (requested < kNewestVersion && is_supported(requested)) return std::string(requested);
    return std::string(kFallbackVersion);
}

Reply handle_request(const LaunchContext& launch, const SessionState& session, const Incoming& request,
                     std::stop_token cancel, bool* newest_form) {
    const std::string& method = request.method;
    const Sorted* meta = meta_of(request.params);
    const Sorted* version = member(meta, kMetaVersion);
    const Sorted* capabilities = member(meta, kMetaCapabilities);
    const bool version_text = version != nullptr && version->is_string();

    // A _meta version that is text but not spoken is refused before anything else, with the
    // requested value and the supported list as error data; a non-text version is not refused
    // here.
    if (version_text && !is_supported(version->get<std::string>()))
        return Reply::fail(kUnsupportedVersion, "Unsupported protocol version",
                           Sorted{{"requested", *version}, {"supported", supported_list()}});

    bool newest = false;
    // Only "2026-07-28" can pass the >= test, because every other text was refused above.
    // server/discover needs the newest form even without a version.
    if (method == "server/discover" || (version_text && version->get<std::string>() >= kNewestVersion)) {
        std::vector<std::string> missing;
        if (!version_text) missing.emplace_back(kMetaVersion);
        if (!reads_as_capabilities(capabilities)) missing.emplace_back(kMetaCapabilities);
        if (!missing.empty()) {
            std::string names;
            // When _meta is absent entirely, both names are reported, joined by ", ".
            for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
            return Reply::fail(::mcp::kInvalidParams,
                               "request _meta is missing or has malformed required fields: " + names);
        }
        newest = true;
    }
    // Reached only in classic form; ping is the one classic method allowed before initialize.
    if (!newest && !session.version && method != "ping")
        return Reply::fail(::mcp::kInvalidRequest, "The session is not initialized; send initialize first");
    if (newest_form != nullptr) *newest_form = newest;

    if (method == "server/discover") {
        Sorted info = server_info();
        info.erase("protocolVersion");
        info["supportedVersions"] = supported_list();
        return result(std::move(info), true);
    }
    if (method == "ping") {
        // In the newest form ping is refused as an unknown method, with "ping" as the message.
        if (newest) return Reply::fail(::mcp::kMethodNotFound, "ping");
        return Reply::ok(Sorted::object());
    }
    if (method == "tools/list") return result(Sorted{{"tools", tool_list()}}, newest, true);
    if (method == "tools/call") {
        const Sorted& params = request.params;
        const Sorted* name = member(params.is_object() ? &params : nullptr, "name");
        const Sorted* arguments = member(params.is_object() ? &params : nullptr, "arguments");
        if (name == nullptr || !name->is_string())
            return Reply::fail(::mcp::kInvalidParams, "tools/call needs a tool name");
        if (arguments != nullptr && !arguments->is_object() && !arguments->is_null())
            return Reply::fail(::mcp::kInvalidParams, "tools/call arguments must be an object");
        // Absent or null arguments become an empty object, so each tool sees missing members
        // rather than a missing object.
        const Sorted args = arguments != nullptr && arguments->is_object() ? *arguments : Sorted::object();
        return tool_result(call_tool(launch, name->get<std::string>(), args, std::move(cancel)), newest);
    }
    if (method == "completion/complete")
        return result(Sorted{{"completion", Sorted{{"values", Sorted::array()}}}}, newest);
    if (method == "prompts/list") return empty_list("prompts", newest);
    if (method == "resources/list") return empty_list("resources", newest);
    if (method == "resources/templates/list") return empty_list("resourceTemplates", newest);
    return Reply::fail(::mcp::kMethodNotFound, method);
}

bool CardsServer::runs_long(const Incoming& request) { return request.method == "tools/call"; }

SessionState CardsServer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

Reply CardsServer::initialize(const Sorted& params) {
    // The params are checked before the lock is taken; a failure here leaves the session
    // uninitialized, so the client may try again.
    const Sorted* requested = member(params.is_object() ? &params : nullptr, "protocolVersion");
    if (requested == nullptr || !requested->is_string())
        return Reply::fail(::mcp::kInvalidParams, "initialize needs a protocolVersion text");
    std::lock_guard lock(mutex_);
    if (state_.version) return Reply::fail(::mcp::kInvalidRequest, "The session is already initialized");
    state_.version = negotiate_version(requested->get<std::string>());
    // params is known to be an object here, since protocolVersion was found in it.
    if (const Sorted* info = member(&params, "clientInfo")) state_.client_info = *info;
    if (const Sorted* caps = member(&params, "capabilities")) state_.client_capabilities = *caps;
    state_.established = true;
    Sorted answer = server_info();
    answer["protocolVersion"] = *state_.version;
    return Reply::ok(std::move(answer));
}

Reply CardsServer::answer(const Incoming& request, std::stop_token cancel) {
    if (request.method == "initialize") return initialize(request.params);
    // A snapshot: state changes made during a long tools/call are not seen by that call.
    const SessionState session = state();
    bool newest = false;
    Reply reply = handle_request(launch_, session, request, std::move(cancel), &newest);
    // Only a successful newest-form reply establishes the session; a refused one leaves the state
    // as it was.
    if (newest && !reply.is_error()) {
        std::lock_guard lock(mutex_);
        state_.established = true;
    }
    return reply;
}

void CardsServer::notified(const Incoming& notification, ::mcp::Connection& conn) {
    // Only cancellations with object params are acted on, and their requestId is passed as
    // received; every other notification is dropped.
    if (notification.method != "notifications/cancelled" || !notification.params.is_object()) return;
    auto id = notification.params.find("requestId");
    if (id != notification.params.end()) conn.cancel(*id);
}

}  // namespace cards::mcp
