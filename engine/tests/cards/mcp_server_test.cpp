// The MCP session of cards-mcp: version negotiation, the server description,
// the _meta checks of the newest form and the answer of every method.
#include <gtest/gtest.h>

#include "cards/mcp/server.h"
#include "cards/mcp/tool_catalogue.h"

namespace {

using cards::mcp::Sorted;
using mcp::Incoming;

// The instructions text the server description must carry. Its length is also pinned below, at 311
// characters, so any edit to the server's text shows up in two checks.
const char* const kInstructions =
    "You have Pyrvane's tools (pyrvane): when you need the person to decide something, use ask_person "
    "instead of "
    "asking in your reply; when a step needs them (signing in, a code, a payment, anything physical), use "
    "hand_off or need_sign_in; keep them posted with set_status and set_steps; and finish with show_result.";

// The supported versions as a compacted array, oldest first. Both server/discover and the
// unsupported-version error data repeat it verbatim.
const char* const kSupported = R"(["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"])";
// The smallest newest-form _meta: the version key naming the last listed version, plus an empty
// client capabilities object. Leaving out the capabilities gives the -32602 missing-field error
// seen in the Answers rows.
const char* const kNewestMeta =
    R"({"io.modelcontextprotocol/clientCapabilities":{},"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";

// Wraps a reply as a full response message with id 1 and compacts it, so every check compares the
// whole line, including jsonrpc and id.
std::string reply_text(const mcp::Reply& r) { return pv::json::compact(mcp::response_message(1, r)); }

// Every request uses id 1. params is JSON text that gets parsed, so the default "null" sends a
// JSON null rather than leaving params out.
Incoming request(std::string method, const std::string& params = "null") {
    return Incoming{std::move(method), Sorted(1), Sorted::parse(params)};
}

// A launch whose card pipe must not be used.
cards::mcp::LaunchContext no_pipe() {
    // The launch and key are fixed as "L" and "K". Any path that reaches exchange fails the test,
    // so these tests cover only the session layer and never a tool call that gets through.
    cards::mcp::LaunchContext ctx{"L", "K", {}, {}, {}};
    ctx.exchange = [](const Sorted&) -> pv::Result<pv::json::Value> {
        ADD_FAILURE() << "the card pipe was used";
        return pv::Error("no pipe");
    };
    return ctx;
}

// The first four supported versions are echoed back. Any other text falls back to the fourth,
// including the last listed version, versions outside the list, "latest" and an empty string.
TEST(McpServer, VersionNegotiation) {
    static const struct {
        const char* asked;
        const char* answered;
    } rows[] = {
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"2025-11-25", "2025-11-25"}, {"2026-07-28", "2025-11-25"}, {"2027-01-01", "2025-11-25"},
        {"2024-01-01", "2025-11-25"}, {"latest", "2025-11-25"},     {"", "2025-11-25"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        EXPECT_EQ(cards::mcp::negotiate_version(row.asked), row.answered);
    }
}

TEST(McpServer, InitializeAndTheSessionRules) {
    cards::mcp::CardsServer server(no_pipe());
    // A new server starts unestablished, which is why the requests below are limited to ping.
    EXPECT_FALSE(server.state().established);
    // Before initialize: ping is answered, other classic requests are not.
    EXPECT_EQ(reply_text(server.answer(request("ping"), {})), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // Classic requests other than ping get -32600 until initialize succeeds.
    EXPECT_EQ(
        reply_text(server.answer(request("tools/list"), {})),
        R"({"error":{"code":-32600,"message":"The session is not initialized; send initialize first"},"id":1,"jsonrpc":"2.0"})");
    // An initialize without a protocolVersion string fails with -32602 and leaves the session
    // unestablished, as the next check confirms.
    EXPECT_EQ(
        reply_text(server.answer(request("initialize", "{}"), {})),
        R"({"error":{"code":-32602,"message":"initialize needs a protocolVersion text"},"id":1,"jsonrpc":"2.0"})");
    EXPECT_FALSE(server.state().established);

    // The _meta version here is not a supported one, yet the call succeeds and the params'
    // protocolVersion is used. A classic initialize does not reject it over that _meta value.
    auto init =
        server.answer(request("initialize", R"({"protocolVersion":"2025-03-26","capabilities":{"roots":{}},
        "clientInfo":{"name":"c","version":"1"},"_meta":{"io.modelcontextprotocol/protocolVersion":"nope"}})"),
                      {});
    ASSERT_FALSE(init.is_error());
    // The result names the negotiated version, not the newest one, and advertises only the tools
    // capability.
    EXPECT_EQ(pv::json::compact(*init.result),
              std::string(R"({"capabilities":{"tools":{}},"instructions":")") + kInstructions +
                  R"(","protocolVersion":"2025-03-26","serverInfo":{"name":"pyrvane","version":"0.6.16"}})");
    EXPECT_EQ(std::string(kInstructions).size(), 311u);
    // The state keeps the negotiated version and the clientInfo and capabilities exactly as sent.
    const auto state = server.state();
    EXPECT_TRUE(state.established);
    EXPECT_EQ(state.version, "2025-03-26");
    EXPECT_EQ(pv::json::compact(state.client_info), R"({"name":"c","version":"1"})");
    EXPECT_EQ(pv::json::compact(state.client_capabilities), R"({"roots":{}})");

    // A second initialize is refused with -32600, while ping keeps working afterwards.
    EXPECT_EQ(
        reply_text(server.answer(request("initialize", R"({"protocolVersion":"2025-03-26"})"), {})),
        R"({"error":{"code":-32600,"message":"The session is already initialized"},"id":1,"jsonrpc":"2.0"})");
    EXPECT_EQ(reply_text(server.answer(request("ping"), {})), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// A request carrying newest-form _meta is served without initialize. It marks the session
// established but leaves the version empty, because nothing was negotiated. Newest-form list
// results add cacheScope, resultType and ttlMs.
TEST(McpServer, NewestFormWorksWithoutInitialize) {
    cards::mcp::CardsServer server(no_pipe());
    auto listed = server.answer(request("prompts/list", std::string(R"({"_meta":)") + kNewestMeta + "}"), {});
    EXPECT_EQ(
        reply_text(listed),
        R"({"id":1,"jsonrpc":"2.0","result":{"cacheScope":"private","prompts":[],"resultType":"complete","ttlMs":0}})");
    EXPECT_TRUE(server.state().established);
    EXPECT_FALSE(server.state().version.has_value());
}

// Every method, in a session initialized with 2025-06-18 (classic) unless
// the params name the newest form.
TEST(McpServer, Answers) {
    // Params made only of the newest-form _meta. Rows use it to switch a request into the newest
    // form.
    const std::string meta = std::string(R"({"_meta":)") + kNewestMeta + "}";
    // The catalogue is compacted once here so the list rows can embed it without repeating it.
    const std::string tools = pv::json::compact(cards::mcp::tool_list());
    // The opening shared by every server description: capabilities and instructions, up to the
    // closing quote.
    const std::string info_tail =
        std::string(R"("capabilities":{"tools":{}},"instructions":")") + kInstructions + "\"";
    struct Row {
        const char* name;
        const char* method;
        std::string params;
        std::string expected;  // the whole response line
    };
    // What the rows pin down. Ping in the newest form is -32601. A _meta version missing from the
    // supported list gives -32022 with requested and supported data, even on an unknown method, so
    // that check runs before method lookup. An older version in _meta stays classic. An unknown
    // tool gives a tool result with isError true, while a missing name or non-object arguments
    // give -32602. Method and tool names match case-sensitively.
    const Row rows[] = {
        {"ping-1 classic", "ping", "null", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"ping-2 newest", "ping", meta,
         R"({"error":{"code":-32601,"message":"ping"},"id":1,"jsonrpc":"2.0"})"},
        {"discover-1", "server/discover", meta,
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{" + info_tail +
             R"(,"resultType":"complete","serverInfo":{"name":"pyrvane","version":"0.6.16"},"supportedVersions":)" +
             kSupported + "}}"},
        {"discover-2 no meta", "server/discover", "{}",
         R"({"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"},
        {"discover-3 capabilities malformed", "server/discover",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18","io.modelcontextprotocol/clientCapabilities":{"roots":{"listChanged":"yes"}}}})",
         R"({"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"},
        {"meta-1 unsupported version", "tools/list",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01"}})",
         std::string(R"({"error":{"code":-32022,"data":{"requested":"2099-01-01","supported":)") +
             kSupported + R"(},"message":"Unsupported protocol version"},"id":1,"jsonrpc":"2.0"})"},
        {"meta-2 unsupported on an unknown method", "no/such",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"x"}})",
         std::string(R"({"error":{"code":-32022,"data":{"requested":"x","supported":)") + kSupported +
             R"(},"message":"Unsupported protocol version"},"id":1,"jsonrpc":"2.0"})"},
        {"meta-3 newest without capabilities", "tools/list",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})",
         R"({"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"},
        {"meta-4 an older version stays classic", "ping",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-03-26"}})",
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"list-1 tools classic, cursor ignored", "tools/list", R"({"cursor":"abc"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"tools":)" + tools + "}}"},
        {"list-2 tools newest", "tools/list", meta,
         R"({"id":1,"jsonrpc":"2.0","result":{"cacheScope":"private","resultType":"complete","tools":)" +
             tools + R"(,"ttlMs":0}})"},
        {"list-3 prompts", "prompts/list", "null", R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})"},
        {"list-4 resources", "resources/list", "null",
         R"({"id":1,"jsonrpc":"2.0","result":{"resources":[]}})"},
        {"list-5 templates", "resources/templates/list", "null",
         R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
        {"complete-1", "completion/complete", "{}",
         R"({"id":1,"jsonrpc":"2.0","result":{"completion":{"values":[]}}})"},
        {"complete-2 newest", "completion/complete", meta,
         R"({"id":1,"jsonrpc":"2.0","result":{"completion":{"values":[]},"resultType":"complete"}})"},
        {"refused-1", "prompts/get", "{}",
         R"({"error":{"code":-32601,"message":"prompts/get"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-2", "resources/read", "{}",
         R"({"error":{"code":-32601,"message":"resources/read"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-3", "resources/subscribe", "{}",
         R"({"error":{"code":-32601,"message":"resources/subscribe"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-4", "logging/setLevel", "{}",
         R"({"error":{"code":-32601,"message":"logging/setLevel"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-5 tasks with the extension", "tasks/get",
         R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}}})",
         R"({"error":{"code":-32601,"message":"tasks/get"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-6 subscriptions", "subscriptions/listen", "{}",
         R"({"error":{"code":-32601,"message":"subscriptions/listen"},"id":1,"jsonrpc":"2.0"})"},
        {"refused-7 unknown, as sent", "Tools/List", "{}",
         R"({"error":{"code":-32601,"message":"Tools/List"},"id":1,"jsonrpc":"2.0"})"},
        {"call-1 unknown tool", "tools/call", R"({"name":"ask"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"no tool named ask","type":"text"}],"isError":true}})"},
        {"call-2 unknown tool newest", "tools/call",
         R"({"name":"Ask_Person","_meta":)" + std::string(kNewestMeta) + "}",
         R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"no tool named Ask_Person","type":"text"}],"isError":true,"resultType":"complete"}})"},
        {"call-3 no name", "tools/call", R"({"arguments":{}})",
         R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":1,"jsonrpc":"2.0"})"},
        {"call-4 arguments an array", "tools/call", R"({"name":"set_status","arguments":[]})",
         R"({"error":{"code":-32602,"message":"tools/call arguments must be an object"},"id":1,"jsonrpc":"2.0"})"},
    };
    // One session, marked established with the third listed version, is passed to every row in
    // turn. Classic rows therefore pass the initialize check, and a row that changed the session
    // would affect the rows after it.
    cards::mcp::SessionState session;
    session.version = "2025-06-18";
    session.established = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto reply =
            cards::mcp::handle_request(no_pipe(), session, request(row.method, row.params), {}, nullptr);
        EXPECT_EQ(reply_text(reply), row.expected);
    }
}

// Unlike an initialize answer, server_info always names the last listed version.
TEST(McpServer, ServerInfoIsTheNewestDescription) {
    EXPECT_EQ(pv::json::compact(cards::mcp::server_info()),
              std::string(R"({"capabilities":{"tools":{}},"instructions":")") + kInstructions +
                  R"(","protocolVersion":"2026-07-28","serverInfo":{"name":"pyrvane","version":"0.6.16"}})");
}

TEST(McpServer, CancelledNotificationNamesTheRequest) {
    // The notification reaches the transport's cancel; unknown ids and other
    // notifications change nothing.
    int fds[2];
    // A real descriptor pair, only so a Connection can be built; nothing is written to it.
    ASSERT_EQ(::pipe(fds), 0);
    mcp::Connection conn(fds[0], fds[1]);
    cards::mcp::CardsServer server(no_pipe());
    // A cancel for id 7, which is not in progress, must be ignored.
    server.notified(Incoming{"notifications/cancelled", nullptr, Sorted::parse(R"({"requestId":7})")}, conn);
    server.notified(Incoming{"notifications/initialized", nullptr, nullptr}, conn);
    // A cancel whose params are an array and not an object must also change nothing.
    server.notified(Incoming{"notifications/cancelled", nullptr, Sorted::parse("[1]")}, conn);
    // After the three notifications nothing is in progress.
    EXPECT_EQ(conn.in_progress(), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
