// [SECTION] Request checks
// [SECTION] Operations
// [SECTION] userSend
// [SECTION] Push settings
// [SECTION] Method table and dispatch
#include "mobile/phone_api.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <limits>

#include "common/utf8.h"
#include "mobile/agent_nodes.h"
#include "mobile/key_text.h"
#include "model/time.h"
#include "version.h"

namespace mobile::api {

namespace {

using model::Agent;
using pv::json::NumKind;
using pv::json::Sorted;
using pv::json::Value;

constexpr std::string_view kNotAvailable = "not available in Pyrvane";
constexpr std::string_view kUnknownCanvas = "unknown canvas";

// One request on its way through the table.
struct Call {
    // A Call is built inside handle's return expression, so these references stay valid only while
    // the operation runs.
    const ApiContext& cx;
    const Sorted& request_id;
    const Value* payload;                   // the payload object, or null
    std::optional<std::uint64_t> deadline;  // the request's non-zero deadlineAt
    DeliverySlot& slot;
    const DeliverFn& deliver;

    // The member `key` of the payload, or null.
    const Value* arg(std::string_view key) const { return payload ? payload->find_last(key) : nullptr; }
    // Element `i` of the payload's `args` array, or null.
    const Value* positional(std::size_t i) const {
        // A missing args array or an index out of range gives null, so each operation checks its
        // own arguments.
        const Value* args = arg("args");
        if (!args || !args->is_array() || i >= args->items().size()) return nullptr;
        return &args->items()[i];
    }

    ApiReply ok(Sorted result) const { return ok_reply(request_id, std::move(result)); }
    ApiReply error(std::string_view code, std::string_view message) const {
        return error_reply(request_id, code, message);
    }
};

// [SECTION] Request checks

const Value* member(const Value& v, std::string_view key) {
    // A non-object gives null, which makes handle read it as a request without any key.
    return v.is_object() ? v.find_last(key) : nullptr;
}

// Only numbers of kind U64 pass.
bool is_unsigned(const Value* v) { return v && v->is_number() && v->num_kind() == NumKind::U64; }
bool is_text(const Value* v) { return v && v->is_string(); }

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    // Counts decoded characters, not bytes: each step advances by the decoded sequence's size, so
    // "é€" is 5 bytes but 2 characters.
    for (std::size_t pos = 0; pos < text.size(); ++n) pos += pv::decode_utf8_at(text, pos).size;
    return n;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Clamps instead of wrapping. For example, now 1,000 plus the largest u64 stays at the largest
    // u64, so a huge expiresInMs never yields an early deadline.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// [SECTION] Operations

ApiReply empty_list(const Call& c) { return c.ok(Sorted::array()); }

ApiReply list_canvases(const Call& c) { return c.ok(Sorted::array({c.cx.canvas_id})); }

ApiReply current_snapshot_op(const Call& c) {
    const Value* canvas = c.positional(0);
    // Any canvas but this computer's one gives NOT_FOUND.
    if (!is_text(canvas) || canvas->as_string() != c.cx.canvas_id) return c.error(kNotFound, kUnknownCanvas);
    return c.ok(current_snapshot(c.cx.agents, c.cx.canvas_id, c.cx.host_id, c.cx.now_ms));
}

ApiReply list_notifications_op(const Call& c) {
    return c.ok(list_notifications(c.cx.agents, c.cx.canvas_id));
}

// Acknowledges the request without changing anything.
ApiReply mark_seen(const Call& c) { return c.ok(Sorted{{"ok", true}}); }

ApiReply core_status(const Call& c) {
    const auto attention = std::count_if(c.cx.agents.begin(), c.cx.agents.end(),
                                         [](const Agent& a) { return in_attention(a.state); });
    Sorted remote = Sorted::object();
    remote["desktopVisible"] = true;
    remote["openCanvasId"] = c.cx.canvas_id;
    Sorted status = Sorted::object();
    status["coreVersion"] = core_version();
    status["apiVersion"] = kApiVersion;
    status["ready"] = true;
    status["agentCount"] = c.cx.agents.size();
    status["attentionCount"] = static_cast<std::uint64_t>(attention);
    status["terminalCount"] = 0;
    status["remote"] = std::move(remote);
    status["capabilities"] = capabilities();
    return c.ok(std::move(status));
}

ApiReply core_handshake(const Call& c) {
    const Value* api_min = c.arg("apiMin");
    const Value* api_max = c.arg("apiMax");
    // apiMin may be absent, but apiMax must be present and at least 2. For example, min 1 and max
    // 3 passes, min 3 fails, and a missing max fails.
    const bool min_too_high = is_unsigned(api_min) && api_min->as_u64() > kApiVersion;
    const bool max_ok = is_unsigned(api_max) && api_max->as_u64() >= kApiVersion;
    if (min_too_high || !max_ok) return c.error(kIncompatibleVersion, "Pyrvane speaks api version 2");
    const Value* challenge = c.arg("challenge");
    // A missing challenge becomes empty text; binding the temporary to a const reference keeps it
    // alive, and the proof is still computed.
    const std::string& challenge_text = is_text(challenge) ? challenge->as_string() : std::string();

    Sorted hello = Sorted::object();
    hello["instanceId"] = c.cx.instance_id;
    hello["processStart"] = c.cx.process_start;
    hello["coreVersion"] = core_version();
    hello["apiVersion"] = kApiVersion;
    hello["generation"] = 1;
    hello["schemaVersion"] = 8;
    hello["capabilities"] = capabilities();
    hello["challengeProof"] =
        challenge_proof(c.cx.credential, challenge_text, c.cx.instance_id, c.cx.process_start);
    return c.ok(std::move(hello));
}

// [SECTION] userSend

ApiReply user_send(const Call& c) {
    const Value* canvas = c.positional(0);
    if (!is_text(canvas) || canvas->as_string() != c.cx.canvas_id) return c.error(kNotFound, kUnknownCanvas);

    const Value* node = c.positional(1);
    const Value* message = c.positional(2);
    // The node must be an object with a text id.
    const Value* node_id = node ? member(*node, "id") : nullptr;
    if (!is_text(node_id) || !is_text(message))
        return c.error(kInvalidArgument, "userSend takes a canvas, a node and a message");

    const Value* kind = member(*node, "kind");
    if (!is_text(kind) || kind->as_string() != "terminal")
        return c.error(kInvalidArgument, "Pyrvane's agents are terminal nodes");

    const Value* expires = c.positional(3);
    std::optional<std::uint64_t> expiry;
    // An absent or null expiresInMs sets no expiry; otherwise the expiry is now plus that value,
    // clamped.
    if (expires && !expires->is_null()) {
        if (!is_unsigned(expires))
            return c.error(kInvalidArgument, "expiresInMs must be a number of milliseconds");
        expiry = saturating_add(c.cx.now_ms, expires->as_u64());
    }
    // The earlier of the two wins. For example, deadlineAt 10,000 against now 2,000 plus
    // expiresInMs 5,000 gives 7,000.
    const std::optional<std::uint64_t> deadline = earliest_deadline(c.deadline, expiry);

    // Trimming happens before counting, so a whitespace-only message counts 0 characters. The
    // agent lookup comes first, so an unknown agent reports NOT_FOUND even for an empty message.
    const std::string_view text = model::trim_white_space(message->as_string());
    const Agent* agent = find_agent_by_node(c.cx.agents, node_id->as_string());
    if (!agent) return c.error(kNotFound, "that agent isn't running any more");

    const std::size_t chars = count_chars(text);
    if (chars == 0 || chars > kMaxMessageChars)
        return c.error(kInvalidArgument, "message must be 1\u20138000 characters");

    // A refusal here is an ok reply with accepted false, not an error.
    if (!agent->can_reply)
        return c.ok(Sorted{{"accepted", false}, {"reason", "Pyrvane can't type into this terminal yet"}});

    // The reply carries the provisional outcome that deliver returned.
    return c.ok(send_result(c.deliver(c.slot, *agent, text, deadline)));
}

// [SECTION] Push settings

ApiReply apply(const Call& c, const PushChange& change, Sorted result) {
    // A missing callback counts as a failure, and any failure text becomes UNAUTHENTICATED.
    std::optional<std::string> failure = c.cx.push_settings
                                             ? c.cx.push_settings(change)
                                             : std::optional<std::string>("push settings are unavailable");
    if (failure) return c.error(kUnauthenticated, *failure);
    return c.ok(std::move(result));
}

ApiReply push_register(const Call& c) {
    const Value* token = c.arg("token");
    // The trimmed token is both the one checked and the one registered.
    std::string_view trimmed =
        is_text(token) ? model::trim_white_space(token->as_string()) : std::string_view();
    if (!is_text(token) || !push_token_ok(trimmed))
        return c.error(kInvalidArgument, "token must be an Expo push token");
    return apply(c, PushChange{PushChange::Kind::Register, std::string(trimmed), false},
                 Sorted{{"registered", true}});
}

ApiReply push_unregister(const Call& c) {
    return apply(c, PushChange{PushChange::Kind::Unregister, {}, false}, Sorted{{"unregistered", true}});
}

ApiReply push_mute(const Call& c) {
    const Value* muted = c.arg("muted");
    // Only a JSON boolean is accepted.
    if (!muted || !muted->is_bool()) return c.error(kInvalidArgument, "muted must be boolean");
    return apply(c, PushChange{PushChange::Kind::Mute, {}, muted->as_bool()},
                 Sorted{{"muted", muted->as_bool()}});
}

// [SECTION] Method table and dispatch

struct Operation {
    std::string_view method;
    std::string_view operation;  // empty: any operation, or none
    ApiReply (*run)(const Call&);
};

// find_operation returns the first entry that matches. An entry with an empty operation matches
// whatever operation the payload names; the others need the payload's operation text to match
// exactly.
constexpr std::array<Operation, 17> kOperations{{
    {"ui.list", "", empty_list},
    {"agent.list", "", empty_list},
    {"chat.history", "", empty_list},
    {"terminal.list", "", empty_list},
    {"devServer.list", "", empty_list},
    {"bus.query", "listCanvases", list_canvases},
    {"bus.query", "currentSnapshot", current_snapshot_op},
    {"bus.mutate", "userSend", user_send},
    {"core.status", "", core_status},
    {"core.handshake", "", core_handshake},
    {"facts.query", "listNotifications", list_notifications_op},
    {"facts.query", "listNodeWorkflows", empty_list},
    {"facts.query", "listPrObservations", empty_list},
    {"facts.mutate", "markNotificationSeen", mark_seen},
    {"remote.push.register", "", push_register},
    {"remote.push.unregister", "", push_unregister},
    {"remote.push.mute", "", push_mute},
}};

const Operation* find_operation(std::string_view method, const Value* operation) {
    for (const Operation& op : kOperations) {
        if (op.method != method) continue;
        // For example, core.status matches even when the payload's operation is missing or
        // unrelated.
        if (op.operation.empty()) return &op;
        if (is_text(operation) && operation->as_string() == op.operation) return &op;
    }
    return nullptr;
}

}  // namespace

ApiReply handle(const ApiContext& cx, const Value& request, DeliverySlot& slot, const DeliverFn& deliver) {
    const Value* id = member(request, "requestId");
    // A missing requestId becomes null, and every reply echoes it.
    const Sorted request_id = id ? pv::json::to_sorted(*id) : Sorted(nullptr);

    const Value* version = member(request, "apiVersion");
    // The version is checked before anything else, so every other error presumes version 2.
    if (!is_unsigned(version) || version->as_u64() != kApiVersion)
        return error_reply(request_id, kIncompatibleVersion, "api version 2 is required");

    std::optional<std::uint64_t> deadline;
    const Value* deadline_at = member(request, "deadlineAt");
    if (deadline_at && !deadline_at->is_null()) {
        if (!is_unsigned(deadline_at))
            return error_reply(request_id, kInvalidArgument, "deadlineAt must be a number of milliseconds");
        // deadlineAt 0 means no deadline.
        if (deadline_at->as_u64() != 0) deadline = deadline_at->as_u64();
    }
    // A deadline equal to now still passes. For example, deadlineAt 1,000 with now 1,001 expires.
    if (deadline && *deadline < cx.now_ms)
        return error_reply(request_id, kDeadlineExceeded, "the request expired before Pyrvane handled it");

    const Value* method = member(request, "method");
    const Value* payload = member(request, "payload");
    // A non-object payload is treated as absent, so arg and positional return null.
    if (payload && !payload->is_object()) payload = nullptr;
    const Operation* op =
        is_text(method)
            ? find_operation(method->as_string(), payload ? payload->find_last("operation") : nullptr)
            : nullptr;
    // An unknown method, or an unknown operation of a known method, gets PERMISSION_DENIED.
    if (!op) return error_reply(request_id, kPermissionDenied, kNotAvailable);

    return op->run(Call{cx, request_id, payload, deadline, slot, deliver});
}

std::string core_version() { return "pyrvane-" + std::string(kEngineVersion); }

Sorted capabilities() {
    Sorted caps = Sorted::object();
    caps["push"] = true;
    caps["chatHistory"] = false;
    caps["historyRoles"] = false;
    caps["permissionReplies"] = false;
    return caps;
}

std::string challenge_proof(std::string_view credential, std::string_view challenge,
                            std::string_view instance_id, std::string_view process_start) {
    std::string text;
    // For example, challenge "c", instance "i" and start "s" give "c:i:s:2".
    text.append(challenge).append(":").append(instance_id).append(":").append(process_start).append(":2");
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(credential.data()),
                                credential.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> tag{};
    crypto_auth_hmacsha256_final(&st, tag.data());
    // Zeroes the HMAC state so key-derived data does not stay in memory.
    sodium_memzero(&st, sizeof st);
    return mobile::host::key_text(tag);
}

const Agent* find_agent_by_node(const std::vector<Agent>& agents, std::string_view node_id) {
    for (const Agent& agent : agents) {
        // Compares each agent's derived node id; the first match wins.
        if (node_uuid(agent.id) == node_id) return &agent;
    }
    return nullptr;
}

std::optional<std::uint64_t> earliest_deadline(std::optional<std::uint64_t> a,
                                               std::optional<std::uint64_t> b) {
    // For example, 5 and none give 5, and none with none gives none.
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

}  // namespace mobile::api
