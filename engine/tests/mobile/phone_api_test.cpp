// The phone API: one row per reply the API can give, and the push settings
// applied to the real device list.
#include "mobile/phone_api.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "mobile/agent_nodes.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "support/temp_dir.h"

namespace {

using model::Agent;
using model::AgentState;
using pv::json::Sorted;

// Drives mobile::api::handle with raw JSON requests and checks each reply's status, body and any
// delivery left in the DeliverySlot. context() builds a fixed ApiContext: three agents, one
// canvas, fixed ids and credential, and a clock at kNow. It wires the push_settings callback and
// the deliver function to a Seen record, so a test can tell which callbacks the handler reached.
// The Replies table walks the envelope checks, method and operation gating, handshake versions,
// userSend argument checks and push settings. The later tests cover request-id echo, push changes
// written to a real device list, the handshake proof, send outcomes, helper functions, and a sweep
// of malformed payloads that must each get a table reply.
constexpr std::uint64_t kNow = 1'767'225'600'000;  // 2026-01-01T00:00:00.000Z
constexpr const char* kCanvas = "5f0c2b8e-1a2b-4c3d-8e9f-00aa11bb22cc";
constexpr const char* kHost = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";
constexpr const char* kOk = "";  // the code of a success reply

// Builds an agent whose handle equals its id, in `state` since one minute before kNow. The handle
// is assigned before id is moved from, so both fields keep the text.
Agent agent(std::string id, AgentState state, bool can_reply) {
    Agent a;
    a.handle = id;
    a.id = std::move(id);
    a.state = state;
    a.state_since = kNow - 60'000;
    a.can_reply = can_reply;
    return a;
}

// What the callbacks saw.
struct Seen {
    // Every PushChange handed to push_settings, in call order, including changes whose callback
    // answer was a failure, because the change is recorded before the answer is returned.
    std::vector<mobile::api::PushChange> push_changes;
    std::optional<std::string> push_failure;  // what the push-settings callback answers
    // Counts calls of the recording deliver function; Replies expects exactly one for a userSend
    // that filled the slot, and zero otherwise.
    int deliveries = 0;
};

// Only codex-2 has can_reply false, which send-21 relies on for its not-accepted reply. The push
// callback captures `seen` by reference, so `seen` must outlive the context. It records the change
// and returns seen.push_failure, so a test sets that field to make the next push call fail.
mobile::api::ApiContext context(Seen& seen) {
    mobile::api::ApiContext cx;
    cx.agents = {agent("claude-1", AgentState::Waiting, true), agent("codex-2", AgentState::Working, false),
                 agent("gemini-3", AgentState::NeedsInput, true)};
    cx.canvas_id = kCanvas;
    cx.host_id = kHost;
    cx.instance_id = "0b9a1c5e-7d3f-4a2b-9c8d-112233445566";
    cx.process_start = "2026-12-13T22:00:00.000Z";
    cx.credential = "cred-text-0123456789abcdefghijklmnopqrstuvwxyz";
    cx.push_settings = [&seen](const mobile::api::PushChange& change) {
        seen.push_changes.push_back(change);
        return seen.push_failure;
    };
    cx.now_ms = kNow;
    return cx;
}

// Records instead of typing: counts the call, stores agent, text and deadline in the slot, and
// always reports Queued, so every accepted userSend in these rows replies with the queued result.
mobile::api::DeliverFn recording_deliver(Seen& seen) {
    return [&seen](mobile::DeliverySlot& slot, const Agent& a, std::string_view text,
                   std::optional<std::uint64_t> deadline) -> mobile::DeliveryOutcome {
        ++seen.deliveries;
        slot.delivery = mobile::DeliverySlot::Delivery{a, std::string(text), deadline};
        return mobile::outcome::Queued{};
    };
}

// Maps an agent id to the node id the API exposes; Helpers shows that the raw agent id is not
// itself found as a node.
std::string node_of(const char* agent_id) { return mobile::api::node_uuid(agent_id); }

// A request with apiVersion 2 and requestId 7.
std::string call(const std::string& method, const std::string& payload, const std::string& extra = "") {
    // Splices its arguments into the JSON text without escaping, so callers pass payload and extra
    // as ready JSON; extra must begin with a comma because it follows the payload inside the
    // top-level object.
    return R"({"apiVersion":2,"requestId":7,"method":")" + method + R"(","payload":)" + payload + extra + "}";
}

std::string user_send(const std::string& args, const std::string& extra = "") {
    // Wraps args as the userSend operation of bus.mutate; extra lands at envelope level, where
    // send-25 to send-28 put deadlineAt.
    return call("bus.mutate", R"({"operation":"userSend","args":)" + args + "}", extra);
}

// args of a userSend to claude-1 with `message` (a JSON value) and the rest.
std::string send_args(const std::string& message, const std::string& more = "") {
    // Produces [canvas, {claude-1 node, terminal}, message more]; `more` follows the message
    // directly, so ",1000" becomes the fourth argument, the expiry in milliseconds.
    return std::string(R"([")") + kCanvas + R"(",{"id":")" + node_of("claude-1") +
           R"(","kind":"terminal"},)" + message + more + "]";
}

// Quotes and escapes s as a JSON string, so messages with newlines or non-ASCII text go into the
// request unchanged.
std::string json_text(const std::string& s) { return Sorted(s).dump(); }

struct Row {
    std::string name;
    std::string request;
    std::string code;     // kOk for a success reply
    std::string message;  // the error's message, or the result as compact JSON ("" = not compared)
    // A delivery left in the slot: its text and deadline.
    std::optional<std::string> typed = std::nullopt;
    // The deadline_ms expected in that delivery, where nullopt means the delivery carries no
    // deadline; it is read only when typed is set.
    std::optional<std::uint64_t> deadline = std::nullopt;
};

// Deadlines in the rows are offsets from kNow. 1767225599999 is kNow - 1 and expires (env-12),
// while kNow itself passes (env-13), and 1767225605000 is kNow + 5000. In send-26 an expiry of
// 1000 ms gives kNow + 1000, earlier than kNow + 5000, so it wins. In send-27, 9000 ms loses to
// kNow + 5000. In send-28, deadlineAt 0 means none, and expiry 0 gives kNow.
std::vector<Row> rows() {
    const std::string canvas = kCanvas;
    const std::string c1 = node_of("claude-1");
    // The result of every accepted userSend in this table, since recording_deliver always answers
    // Queued.
    const std::string queued = R"({"accepted":true,"delivery":"queued"})";
    // 16000 ASCII bytes, twice the character limit; send-20 shows it is refused.
    const std::string eight_thousand(8000 * 2, 'x');
    std::string e_acute_8000;
    // Each append adds one two-byte character, so the text is 8000 characters but 16000 bytes.
    // send-17 passing while send-20 fails shows the limit counts characters, not bytes.
    for (int i = 0; i < 8000; ++i) e_acute_8000 += "\xC3\xA9";
    // A 14-byte prefix, plus 4081 letters, plus the closing bracket makes 4096 bytes, which push-7
    // accepts. push-8 appends one byte for 4097, which is refused.
    const std::string long_token = "ExpoPushToken[" + std::string(4096 - 15, 'a') + "]";

    // Replies gives each row a fresh context, Seen and slot, so no row leaks state into the next.
    // Within a group the rows pin the order of the checks. env-14 expires before its unknown
    // method is looked at. send-13 rejects the expiry before the unknown node is looked up.
    // send-15's blank message is never measured, because the node lookup fails first.
    return {
        // The envelope checks, in order.
        {"env-1 apiVersion 2.0", R"({"apiVersion":2.0,"method":"ui.list"})", "INCOMPATIBLE_VERSION",
         "api version 2 is required"},
        {"env-2 no apiVersion", R"({"method":"ui.list"})", "INCOMPATIBLE_VERSION",
         "api version 2 is required"},
        {"env-3 apiVersion as text", R"({"apiVersion":"2","method":"ui.list"})", "INCOMPATIBLE_VERSION",
         "api version 2 is required"},
        {"env-4 apiVersion 3", R"({"apiVersion":3,"method":"ui.list"})", "INCOMPATIBLE_VERSION",
         "api version 2 is required"},
        {"env-5 a request that is not an object", R"([2,"ui.list"])", "INCOMPATIBLE_VERSION",
         "api version 2 is required"},
        {"env-6 a bare string", R"("ui.list")", "INCOMPATIBLE_VERSION", "api version 2 is required"},
        {"env-7 deadlineAt 0 is no deadline", call("ui.list", "{}", R"(,"deadlineAt":0)"), kOk, "[]"},
        {"env-8 deadlineAt null", call("ui.list", "{}", R"(,"deadlineAt":null)"), kOk, "[]"},
        {"env-9 deadlineAt -1", call("ui.list", "{}", R"(,"deadlineAt":-1)"), "INVALID_ARGUMENT",
         "deadlineAt must be a number of milliseconds"},
        {"env-10 deadlineAt 1.5", call("ui.list", "{}", R"(,"deadlineAt":1.5)"), "INVALID_ARGUMENT",
         "deadlineAt must be a number of milliseconds"},
        {"env-11 deadlineAt as text", call("ui.list", "{}", R"(,"deadlineAt":"1767225600000")"),
         "INVALID_ARGUMENT", "deadlineAt must be a number of milliseconds"},
        {"env-12 deadlineAt 1 ms in the past", call("ui.list", "{}", R"(,"deadlineAt":1767225599999)"),
         "DEADLINE_EXCEEDED", "the request expired before Pyrvane handled it"},
        {"env-13 deadlineAt now", call("ui.list", "{}", R"(,"deadlineAt":1767225600000)"), kOk, "[]"},
        {"env-14 deadline checked before the method", R"({"apiVersion":2,"deadlineAt":5,"method":"nope"})",
         "DEADLINE_EXCEEDED", "the request expired before Pyrvane handled it"},

        // Methods and operations.
        {"method-1 differs only in case", call("UI.list", "{}"), "PERMISSION_DENIED",
         "not available in Pyrvane"},
        {"method-2 unknown", call("files.read", "{}"), "PERMISSION_DENIED", "not available in Pyrvane"},
        {"method-3 missing", R"({"apiVersion":2})", "PERMISSION_DENIED", "not available in Pyrvane"},
        {"method-4 not text", R"({"apiVersion":2,"method":5})", "PERMISSION_DENIED",
         "not available in Pyrvane"},
        {"method-5 any operation", call("agent.list", R"({"operation":"whatever"})"), kOk, "[]"},
        {"method-6 no payload", R"({"apiVersion":2,"method":"chat.history"})", kOk, "[]"},
        {"method-7 payload not an object", call("terminal.list", "[1]"), kOk, "[]"},
        {"method-8 devServer.list", call("devServer.list", "{}"), kOk, "[]"},
        {"op-1 bus.query without operation", call("bus.query", "{}"), "PERMISSION_DENIED",
         "not available in Pyrvane"},
        {"op-2 operation differs in case", call("bus.query", R"({"operation":"listcanvases"})"),
         "PERMISSION_DENIED", "not available in Pyrvane"},
        {"op-3 operation not text", call("facts.query", R"({"operation":1})"), "PERMISSION_DENIED",
         "not available in Pyrvane"},
        {"op-4 an operation of another method", call("bus.query", R"({"operation":"userSend"})"),
         "PERMISSION_DENIED", "not available in Pyrvane"},
        {"op-5 payload not an object hides the operation", call("bus.query", R"(["listCanvases"])"),
         "PERMISSION_DENIED", "not available in Pyrvane"},
        {"op-6 listCanvases needs no canvas", call("bus.query", R"({"operation":"listCanvases"})"), kOk,
         "[" + json_text(canvas) + "]"},
        {"op-7 currentSnapshot of another canvas",
         call("bus.query", R"({"operation":"currentSnapshot","args":["other"]})"), "NOT_FOUND",
         "unknown canvas"},
        {"op-8 currentSnapshot without args", call("bus.query", R"({"operation":"currentSnapshot"})"),
         "NOT_FOUND", "unknown canvas"},
        {"op-9 currentSnapshot with args not an array",
         call("bus.query", R"({"operation":"currentSnapshot","args":{"0":")" + canvas + R"("}})"),
         "NOT_FOUND", "unknown canvas"},
        {"op-10 currentSnapshot",
         call("bus.query", R"({"operation":"currentSnapshot","args":[")" + canvas + R"("]})"), kOk, ""},
        {"op-11 listNotifications", call("facts.query", R"({"operation":"listNotifications"})"), kOk, ""},
        {"op-12 listNodeWorkflows", call("facts.query", R"({"operation":"listNodeWorkflows"})"), kOk, "[]"},
        {"op-13 listPrObservations", call("facts.query", R"({"operation":"listPrObservations"})"), kOk, "[]"},
        {"op-14 markNotificationSeen",
         call("facts.mutate", R"({"operation":"markNotificationSeen","args":["x"]})"), kOk, R"({"ok":true})"},
        {"op-15 another facts.mutate", call("facts.mutate", R"({"operation":"deleteNotification"})"),
         "PERMISSION_DENIED", "not available in Pyrvane"},
        {"op-16 core.status", call("core.status", "{}"), kOk,
         R"({"agentCount":3,"apiVersion":2,"attentionCount":2,)"
         R"("capabilities":{"chatHistory":false,"historyRoles":false,"permissionReplies":false,"push":true},)"
         R"("coreVersion":"pyrvane-0.6.16","ready":true,"remote":{"desktopVisible":true,"openCanvasId":")" +
             canvas + R"("},"terminalCount":0})"},

        // core.handshake versions; the proof is checked below.
        {"hs-1 apiMin 3", call("core.handshake", R"({"apiMin":3,"apiMax":5})"), "INCOMPATIBLE_VERSION",
         "Pyrvane speaks api version 2"},
        {"hs-2 apiMax 1", call("core.handshake", R"({"apiMin":1,"apiMax":1})"), "INCOMPATIBLE_VERSION",
         "Pyrvane speaks api version 2"},
        {"hs-3 no apiMax", call("core.handshake", R"({"apiMin":1})"), "INCOMPATIBLE_VERSION",
         "Pyrvane speaks api version 2"},
        {"hs-4 apiMax as text", call("core.handshake", R"({"apiMax":"5"})"), "INCOMPATIBLE_VERSION",
         "Pyrvane speaks api version 2"},
        {"hs-5 apiMax 2.0", call("core.handshake", R"({"apiMax":2.0})"), "INCOMPATIBLE_VERSION",
         "Pyrvane speaks api version 2"},
        {"hs-6 no apiMin, apiMax 5", call("core.handshake", R"({"apiMax":5})"), kOk, ""},
        {"hs-7 apiMin not an integer passes", call("core.handshake", R"({"apiMin":"9","apiMax":2})"), kOk,
         ""},
        {"hs-8 apiMin -1", call("core.handshake", R"({"apiMin":-1,"apiMax":2})"), kOk, ""},

        // userSend, its checks in order.
        {"send-1 another canvas", user_send(R"(["other",{"id":")" + c1 + R"(","kind":"terminal"},"hi"])"),
         "NOT_FOUND", "unknown canvas"},
        {"send-2 canvas not text", user_send(R"([1,{"id":")" + c1 + R"(","kind":"terminal"},"hi"])"),
         "NOT_FOUND", "unknown canvas"},
        {"send-3 no args", call("bus.mutate", R"({"operation":"userSend"})"), "NOT_FOUND", "unknown canvas"},
        {"send-4 args not an array", call("bus.mutate", R"({"operation":"userSend","args":"x"})"),
         "NOT_FOUND", "unknown canvas"},
        {"send-5 node not an object", user_send(R"([")" + canvas + R"(",")" + c1 + R"(","hi"])"),
         "INVALID_ARGUMENT", "userSend takes a canvas, a node and a message"},
        {"send-6 node id not text", user_send(R"([")" + canvas + R"(",{"id":5,"kind":"terminal"},"hi"])"),
         "INVALID_ARGUMENT", "userSend takes a canvas, a node and a message"},
        {"send-7 message not text", user_send(send_args("5")), "INVALID_ARGUMENT",
         "userSend takes a canvas, a node and a message"},
        {"send-8 no message", user_send(R"([")" + canvas + R"(",{"id":")" + c1 + R"(","kind":"terminal"}])"),
         "INVALID_ARGUMENT", "userSend takes a canvas, a node and a message"},
        {"send-9 a node of another kind",
         user_send(R"([")" + canvas + R"(",{"id":")" + c1 + R"(","kind":"browser"},"hi"])"),
         "INVALID_ARGUMENT", "Pyrvane's agents are terminal nodes"},
        {"send-10 a node without kind", user_send(R"([")" + canvas + R"(",{"id":")" + c1 + R"("},"hi"])"),
         "INVALID_ARGUMENT", "Pyrvane's agents are terminal nodes"},
        {"send-11 expiresInMs as text", user_send(send_args(R"("hi")", R"(,"5000")")), "INVALID_ARGUMENT",
         "expiresInMs must be a number of milliseconds"},
        {"send-12 expiresInMs -1", user_send(send_args(R"("hi")", ",-1")), "INVALID_ARGUMENT",
         "expiresInMs must be a number of milliseconds"},
        {"send-13 expiry checked before the node is looked up",
         user_send(R"([")" + canvas + R"(",{"id":"nobody","kind":"terminal"},"hi",1.5])"), "INVALID_ARGUMENT",
         "expiresInMs must be a number of milliseconds"},
        {"send-14 an upper-case node id",
         user_send(R"([")" + canvas + R"(",{"id":")" +
                   [&] {
                       // Upper-cases every character of the node id; send-14 expects NOT_FOUND, so
                       // node lookup tells case apart.
                       std::string up = c1;
                       for (char& ch : up)
                           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                       return up;
                   }() +
                   R"(","kind":"terminal"},"hi"])"),
         "NOT_FOUND", "that agent isn't running any more"},
        {"send-15 an unknown node",
         user_send(R"([")" + canvas + R"(",{"id":"nobody","kind":"terminal"},"  "])"), "NOT_FOUND",
         "that agent isn't running any more"},
        {"send-16 white space only", user_send(send_args(R"(" \t\n\u3000 ")")), "INVALID_ARGUMENT",
         "message must be 1\u20138000 characters"},
        {"send-17 8,000 characters", user_send(send_args(json_text(e_acute_8000))), kOk, queued,
         e_acute_8000},
        {"send-18 8,001 characters", user_send(send_args(json_text(e_acute_8000 + "x"))), "INVALID_ARGUMENT",
         "message must be 1\u20138000 characters"},
        {"send-19 8,000 characters inside white space",
         user_send(send_args(json_text("  " + e_acute_8000 + "\n"))), kOk, queued, e_acute_8000},
        {"send-20 16,000 ASCII characters", user_send(send_args(json_text(eight_thousand))),
         "INVALID_ARGUMENT", "message must be 1\u20138000 characters"},
        {"send-21 an agent that cannot be typed into",
         user_send(R"([")" + canvas + R"(",{"id":")" + node_of("codex-2") + R"(","kind":"terminal"},"hi"])"),
         kOk, R"({"accepted":false,"reason":"Pyrvane can't type into this terminal yet"})"},
        {"send-22 no deadline at all", user_send(send_args(R"("  hello ")")), kOk, queued, "hello",
         std::nullopt},
        {"send-23 expiry null", user_send(send_args(R"("hi")", ",null")), kOk, queued, "hi", std::nullopt},
        {"send-24 only the expiry", user_send(send_args(R"("hi")", ",1000")), kOk, queued, "hi", kNow + 1000},
        {"send-25 only deadlineAt", user_send(send_args(R"("hi")"), R"(,"deadlineAt":1767225605000)"), kOk,
         queued, "hi", kNow + 5000},
        {"send-26 the expiry comes first",
         user_send(send_args(R"("hi")", ",1000"), R"(,"deadlineAt":1767225605000)"), kOk, queued, "hi",
         kNow + 1000},
        {"send-27 deadlineAt comes first",
         user_send(send_args(R"("hi")", ",9000"), R"(,"deadlineAt":1767225605000)"), kOk, queued, "hi",
         kNow + 5000},
        {"send-28 deadlineAt 0 with an expiry", user_send(send_args(R"("hi")", ",0"), R"(,"deadlineAt":0)"),
         kOk, queued, "hi", kNow},

        // Push settings.
        {"push-1 the short prefix with [] alone",
         call("remote.push.register", R"({"token":"ExpoPushToken[]"})"), "INVALID_ARGUMENT",
         "token must be an Expo push token"},
        {"push-2 one letter, blanks around",
         call("remote.push.register", R"({"token":"  ExpoPushToken[a] \n"})"), kOk, R"({"registered":true})"},
        {"push-3 the long prefix", call("remote.push.register", R"({"token":"ExponentPushToken[xyz]"})"), kOk,
         R"({"registered":true})"},
        {"push-4 the long prefix with [] alone",
         call("remote.push.register", R"({"token":"ExponentPushToken[]"})"), "INVALID_ARGUMENT",
         "token must be an Expo push token"},
        {"push-5 no closing bracket", call("remote.push.register", R"({"token":"ExpoPushToken[abc"})"),
         "INVALID_ARGUMENT", "token must be an Expo push token"},
        {"push-6 prefix in another case", call("remote.push.register", R"({"token":"expoPushToken[abc]"})"),
         "INVALID_ARGUMENT", "token must be an Expo push token"},
        {"push-7 4,096 bytes", call("remote.push.register", R"({"token":")" + long_token + R"("})"), kOk,
         R"({"registered":true})"},
        {"push-8 4,097 bytes", call("remote.push.register", R"({"token":")" + long_token + R"(b"})"),
         "INVALID_ARGUMENT", "token must be an Expo push token"},
        {"push-9 token not text", call("remote.push.register", R"({"token":["ExpoPushToken[a]"]})"),
         "INVALID_ARGUMENT", "token must be an Expo push token"},
        {"push-10 no payload", R"({"apiVersion":2,"method":"remote.push.register"})", "INVALID_ARGUMENT",
         "token must be an Expo push token"},
        {"push-11 unregister", call("remote.push.unregister", "{}"), kOk, R"({"unregistered":true})"},
        {"push-12 mute", call("remote.push.mute", R"({"muted":true})"), kOk, R"({"muted":true})"},
        {"push-13 unmute", call("remote.push.mute", R"({"muted":false})"), kOk, R"({"muted":false})"},
        {"push-14 mute as text", call("remote.push.mute", R"({"muted":"true"})"), "INVALID_ARGUMENT",
         "muted must be boolean"},
        {"push-15 mute without a flag", call("remote.push.mute", "{}"), "INVALID_ARGUMENT",
         "muted must be boolean"},
    };
}

TEST(PhoneApi, Replies) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Parsing must succeed even for rows whose envelope is rejected; the rejections come from
        // handle, not from the JSON reader.
        auto request = pv::json::parse(row.request);
        ASSERT_TRUE(request.ok()) << request.error().full_text();
        Seen seen;
        const mobile::api::ApiContext cx = context(seen);
        mobile::DeliverySlot slot;
        const mobile::api::ApiReply reply = mobile::api::handle(cx, *request, slot, recording_deliver(seen));

        const Sorted& body = reply.body;
        EXPECT_EQ(body.at("apiVersion"), 2);
        // requestId is echoed as 7 only when the request is an object holding one. Requests
        // without it, and non-objects such as env-5 and env-6, get null.
        const bool has_id = request->is_object() && request->find("requestId");
        EXPECT_EQ(body.at("requestId"), has_id ? Sorted(7) : Sorted(nullptr));
        // Success rows must carry status 200, ok true and no error field. The result is compared
        // as sorted compact JSON only when the row gives one, which lets op-10 and the handshake
        // rows skip it.
        if (row.code == kOk) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(body.at("ok"), true) << body.dump();
            EXPECT_FALSE(body.contains("error"));
            if (!row.message.empty()) {
                EXPECT_EQ(body.at("result").dump(), row.message);
            }
        } else {
            // A failure is compared as one whole body, so an extra field, another message, or a
            // retryable flag other than false all fail the row. requestId is copied from the body
            // because it was checked above.
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(
                body.dump(),
                Sorted({{"apiVersion", 2},
                        {"requestId", body.at("requestId")},
                        {"ok", false},
                        {"error", {{"code", row.code}, {"message", row.message}, {"retryable", false}}}})
                    .dump());
        }
        // Only an accepted userSend to an agent that can be typed into fills the slot.
        EXPECT_EQ(seen.deliveries, row.typed ? 1 : 0);
        // ASSERT rather than EXPECT, because the lines below dereference slot.delivery.
        ASSERT_EQ(slot.delivery.has_value(), row.typed.has_value());
        if (row.typed) {
            // Every typed row names claude-1's node in send_args, so the delivery must be for that
            // agent.
            EXPECT_EQ(slot.delivery->agent.id, "claude-1");
            EXPECT_EQ(slot.delivery->text, *row.typed);
            EXPECT_EQ(slot.delivery->deadline_ms, row.deadline);
        }
    }
}

// Any JSON value comes back unchanged as requestId: a string, null, an object holding a fraction,
// or a negative number. Comparing dumps of Sorted values makes key order irrelevant.
TEST(PhoneApi, RequestIdIsEchoed) {
    for (const char* id : {R"("r-1")", "null", R"({"a":[1,2.5]})", "-3"}) {
        SCOPED_TRACE(id);
        Seen seen;
        mobile::DeliverySlot slot;
        const std::string text = std::string(R"({"apiVersion":2,"method":"ui.list","requestId":)") + id + "}";
        // A null deliver function is passed, since ui.list delivers nothing.
        const auto reply = mobile::api::handle(context(seen), pv::json::parse(text).value(), slot, nullptr);
        EXPECT_EQ(reply.body.at("requestId").dump(), Sorted::parse(id).dump());
    }
}

// Four calls but three changes: the empty-bracket token fails validation before push_settings is
// called. Indices 0 to 2 are therefore register, mute and unregister.
TEST(PhoneApi, PushChangesReachTheCallback) {
    Seen seen;
    mobile::DeliverySlot slot;
    const auto cx = context(seen);
    auto run = [&](const std::string& text) {
        return mobile::api::handle(cx, pv::json::parse(text).value(), slot, recording_deliver(seen));
    };
    run(call("remote.push.register", R"({"token":"  ExpoPushToken[a] \n"})"));
    run(call("remote.push.register", R"({"token":"ExpoPushToken[]"})"));  // refused: never reaches it
    run(call("remote.push.mute", R"({"muted":true})"));
    run(call("remote.push.unregister", "{}"));
    ASSERT_EQ(seen.push_changes.size(), 3u);
    EXPECT_EQ(seen.push_changes[0].kind, mobile::api::PushChange::Kind::Register);
    // The token reaches the callback trimmed of its surrounding blanks and newline.
    EXPECT_EQ(seen.push_changes[0].token, "ExpoPushToken[a]");
    EXPECT_EQ(seen.push_changes[1].kind, mobile::api::PushChange::Kind::Mute);
    EXPECT_TRUE(seen.push_changes[1].muted);
    EXPECT_EQ(seen.push_changes[2].kind, mobile::api::PushChange::Kind::Unregister);

    // From here the callback answers with a message, and handle turns it into a 400
    // UNAUTHENTICATED reply carrying that text.
    seen.push_failure = "the disk is full";
    const auto failed = run(call("remote.push.unregister", "{}"));
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body.at("error").at("code"), "UNAUTHENTICATED");
    EXPECT_EQ(failed.body.at("error").at("message"), "the disk is full");
}

// The push settings through the paired-device list: stored trimmed, and a
// phone that is no longer paired is told so.
TEST(PhoneApi, PushSettingsOfAPairedPhone) {
    // The callback is rebound to apply_push_change on a temporary devices directory, so each reply
    // reflects what was written to the device list for bind b-1.
    testing_support::TempDir tmp;
    const auto dir = tmp.path();
    ASSERT_TRUE(mobile::host::new_device(dir, "b-1", "Pixel", "android").ok());
    Seen seen;
    auto cx = context(seen);
    cx.push_settings = [dir](const mobile::api::PushChange& change) {
        return mobile::api::apply_push_change(dir, "b-1", change);
    };
    mobile::DeliverySlot slot;
    auto run = [&](const std::string& text) {
        return mobile::api::handle(cx, pv::json::parse(text).value(), slot, nullptr);
    };

    EXPECT_EQ(run(call("remote.push.register", R"({"token":" ExpoPushToken[a]  "})")).status, 200);
    // Reloading the devices after each call shows the change was stored, not just acknowledged;
    // the token is stored trimmed.
    EXPECT_EQ(mobile::host::load_devices(dir).at(0).push_token, "ExpoPushToken[a]");
    EXPECT_EQ(run(call("remote.push.mute", R"({"muted":true})")).status, 200);
    EXPECT_TRUE(mobile::host::load_devices(dir).at(0).muted);
    EXPECT_EQ(run(call("remote.push.unregister", "{}")).status, 200);
    EXPECT_FALSE(mobile::host::load_devices(dir).at(0).push_token.has_value());

    // After removal, every push call fails with the same message, and none of them adds the device
    // back, as the final empty load checks.
    ASSERT_TRUE(mobile::host::remove_device(dir, "b-1").ok());
    for (const std::string& text :
         {call("remote.push.register", R"({"token":"ExpoPushToken[a]"})"),
          call("remote.push.unregister", "{}"), call("remote.push.mute", R"({"muted":false})")}) {
        SCOPED_TRACE(text);
        const auto reply = run(text);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body.at("error").at("code"), "UNAUTHENTICATED");
        EXPECT_EQ(reply.body.at("error").at("message"), "this phone isn't paired");
    }
    EXPECT_TRUE(mobile::host::load_devices(dir).empty());
}

// The whole result is compared as one dump, so field names, capability flags, generation and
// schema version are pinned along with the proof.
TEST(PhoneApi, Handshake) {
    Seen seen;
    mobile::DeliverySlot slot;
    const auto cx = context(seen);
    const auto reply = mobile::api::handle(
        cx,
        pv::json::parse(call("core.handshake", R"({"apiMin":2,"apiMax":2,"challenge":"nonce-1"})")).value(),
        slot, nullptr);
    ASSERT_EQ(reply.status, 200);
    // The proof computed with Python's hmac module:
    //   base64.urlsafe_b64encode(hmac.new(credential, b"nonce-1:<instance>:<start>:2", sha256).digest())
    EXPECT_EQ(
        reply.body.at("result").dump(),
        R"({"apiVersion":2,"capabilities":{"chatHistory":false,"historyRoles":false,"permissionReplies":false,)"
        R"("push":true},"challengeProof":"rYSW4Hr3-P13lU4dBXTLgXTBQO2FNT67n9lnsYw0uzw",)"
        R"("coreVersion":"pyrvane-0.6.16","generation":1,"instanceId":"0b9a1c5e-7d3f-4a2b-9c8d-112233445566",)"
        R"("processStart":"2026-12-13T22:00:00.000Z","schemaVersion":8})");
    // Without a text challenge the proof is made over the empty challenge.
    for (const char* payload : {R"({"apiMax":2})", R"({"apiMax":2,"challenge":7})"}) {
        // A missing challenge and a non-string challenge (7) give the same proof, so a non-text
        // challenge is treated like an absent one.
        const auto r =
            mobile::api::handle(cx, pv::json::parse(call("core.handshake", payload)).value(), slot, nullptr);
        EXPECT_EQ(r.body.at("result").at("challengeProof"), "Oa5Njzw67OBMnnMiuBdpLTypmVtKdiaoLRBANwZohcc")
            << payload;
    }
    // Calling challenge_proof directly gives the value in the handshake reply, which ties the
    // reply to this helper and these context fields.
    EXPECT_EQ(mobile::api::challenge_proof(cx.credential, "nonce-1", cx.instance_id, cx.process_start),
              "rYSW4Hr3-P13lU4dBXTLgXTBQO2FNT67n9lnsYw0uzw");
}

// The handler's results for currentSnapshot and listNotifications are checked against the helpers
// called with the context's agents, canvas, host and clock.
TEST(PhoneApi, SnapshotAndNotificationsOfTheContext) {
    Seen seen;
    mobile::DeliverySlot slot;
    const auto cx = context(seen);
    const auto snap =
        mobile::api::handle(cx,
                            pv::json::parse(call("bus.query", R"({"operation":"currentSnapshot","args":[")" +
                                                                  std::string(kCanvas) + R"("]})"))
                                .value(),
                            slot, nullptr);
    EXPECT_EQ(snap.body.at("result"), mobile::api::current_snapshot(cx.agents, kCanvas, kHost, kNow));
    const auto items = mobile::api::handle(
        cx, pv::json::parse(call("facts.query", R"({"operation":"listNotifications"})")).value(), slot,
        nullptr);
    EXPECT_EQ(items.body.at("result"), mobile::api::list_notifications(cx.agents, kCanvas));
    // The three agents yield two notifications.
    EXPECT_EQ(items.body.at("result").size(), 2u);
}

// Each DeliveryOutcome variant maps to a fixed result object. Refused shows only its first text as
// the reason. NotConfirmed keeps accepted true, with a fixed reason in place of its own text.
TEST(PhoneApi, SendResults) {
    using namespace mobile::outcome;
    struct Row {
        const char* name;
        mobile::DeliveryOutcome outcome;
        const char* result;
    };
    const Row kRows[] = {
        {"result-1 delivered", Delivered{}, R"({"accepted":true,"delivery":"delivered"})"},
        {"result-2 queued", Queued{}, R"({"accepted":true,"delivery":"queued"})"},
        {"result-3 refused", Refused{"Canceled before Pyrvane typed it.", "canceled"},
         R"({"accepted":false,"reason":"Canceled before Pyrvane typed it."})"},
        {"result-4 not confirmed", NotConfirmed{"typing started but didn't finish in time"},
         R"({"accepted":true,"delivery":"queued","reason":"not-confirmed-check-the-terminal"})"},
        {"result-5 through the bus", SentViaBus{}, R"({"accepted":true,"delivery":"bus"})"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mobile::api::send_result(row.outcome).dump(), row.result);
    }
}

TEST(PhoneApi, Helpers) {
    // earliest_deadline takes the smaller of two optional deadlines, or whichever is present: 9
    // and 7 give 7.
    EXPECT_EQ(mobile::api::earliest_deadline(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(mobile::api::earliest_deadline(5, std::nullopt), 5u);
    EXPECT_EQ(mobile::api::earliest_deadline(std::nullopt, 7), 7u);
    EXPECT_EQ(mobile::api::earliest_deadline(9, 7), 7u);
    EXPECT_EQ(mobile::api::core_version(), "pyrvane-0.6.16");

    Seen seen;
    const auto cx = context(seen);
    // find_agent_by_node matches on the node id and returns a pointer into the given vector.
    // Looking up the plain agent id finds nothing.
    EXPECT_EQ(mobile::api::find_agent_by_node(cx.agents, node_of("codex-2")), &cx.agents[1]);
    EXPECT_EQ(mobile::api::find_agent_by_node(cx.agents, "codex-2"), nullptr);
    // A token whose content is a lone ] is accepted, while push-1 refuses one with nothing between
    // the brackets. The empty string is refused.
    EXPECT_TRUE(mobile::api::push_token_ok("ExpoPushToken[]]"));
    EXPECT_FALSE(mobile::api::push_token_ok(""));
}

}  // namespace

namespace {

// Every method and operation with payloads and arguments of every shape:
// each gets a reply of the table, never an exception.
TEST(PhoneApi, BadInputGetsAReply) {
    // Every method is crossed with every payload. There are 8 bare values, 7 operations × 57
    // argument lists, and 3 × 8 token, muted and version objects, making 431 payloads. 15 methods
    // × 431 payloads gives 6465 requests; the check against 1000 only proves the loops ran.
    const std::vector<std::string> kMethods = {
        "ui.list",
        "agent.list",
        "chat.history",
        "terminal.list",
        "devServer.list",
        "bus.query",
        "bus.mutate",
        "core.status",
        "core.handshake",
        "facts.query",
        "facts.mutate",
        "remote.push.register",
        "remote.push.unregister",
        "remote.push.mute",
        "other",
    };
    const std::vector<std::string> kOperations = {
        "listCanvases",       "currentSnapshot",     "userSend", "listNotifications", "listNodeWorkflows",
        "listPrObservations", "markNotificationSeen"};
    const std::string canvas = std::string("\"") + kCanvas + "\"";
    const std::string node = R"({"id":")" + node_of("claude-1") + R"(","kind":"terminal"})";
    const std::vector<std::string> kValues = {"null", "5", "-5", "1.5", R"("x")", "[]", "{}", "true"};
    // The first list is a well-formed send with a null expiry (valid per send-23), so at least one
    // userSend per operation gets through to delivery.
    std::vector<std::string> args_list = {"[" + canvas + "," + node + R"(,"hi",null])"};
    // Each value is tried as the whole args, as a lone element, as the node, as the message, as
    // the expiry, as the node id and as the node kind: 7 lists per value.
    for (const std::string& v : kValues) {
        args_list.push_back(v);
        args_list.push_back("[" + v + "]");
        args_list.push_back("[" + canvas + "," + v + "]");
        args_list.push_back("[" + canvas + "," + node + "," + v + "]");
        args_list.push_back("[" + canvas + "," + node + R"(,"hi",)" + v + "]");
        args_list.push_back("[" + canvas + R"(,{"id":)" + v + R"(,"kind":"terminal"},"hi"])");
        args_list.push_back("[" + canvas + R"(,{"id":")" + node_of("claude-1") + R"(","kind":)" + v +
                            R"(},"hi"])");
    }
    std::vector<std::string> payloads = kValues;
    for (const std::string& op : kOperations) {
        for (const std::string& args : args_list)
            payloads.push_back(R"({"operation":")" + op + R"(","args":)" + args + "}");
    }
    for (const std::string& v : kValues) {
        payloads.push_back(R"({"token":)" + v + "}");
        payloads.push_back(R"({"muted":)" + v + "}");
        payloads.push_back(R"({"apiMin":)" + v + R"(,"apiMax":)" + v + R"(,"challenge":)" + v + "}");
    }

    const std::vector<std::string_view> kCodes = {
        "INCOMPATIBLE_VERSION", "INVALID_ARGUMENT", "DEADLINE_EXCEEDED",
        "PERMISSION_DENIED",    "NOT_FOUND",        "UNAUTHENTICATED"};
    // One Seen and one deliver function serve all requests; deliveries accumulate across them, but
    // only the replies are checked.
    Seen seen;
    const auto cx = context(seen);
    const auto deliver = recording_deliver(seen);
    int replies = 0;
    for (const std::string& method : kMethods) {
        for (const std::string& payload : payloads) {
            const std::string text = call(method, payload);
            auto request = pv::json::parse(text);
            ASSERT_TRUE(request.ok()) << text;
            mobile::DeliverySlot slot;
            mobile::api::ApiReply reply;
            // handle must reply without throwing for every shape.
            ASSERT_NO_THROW(reply = mobile::api::handle(cx, *request, slot, deliver)) << text;
            ++replies;
            // A 200 needs no more checks. Anything else must be a 400 whose error code is a string
            // among the six codes of the table.
            if (reply.status == 200) continue;
            ASSERT_EQ(reply.status, 400) << text;
            const Sorted& code = reply.body.at("error").at("code");
            ASSERT_TRUE(code.is_string()) << text;
            EXPECT_NE(std::find(kCodes.begin(), kCodes.end(), code.get<std::string>()), kCodes.end()) << text;
        }
    }
    EXPECT_GT(replies, 1000);
}

}  // namespace
