// The MCP server session of `cards-mcp`: what it says about itself, which
// protocol versions it speaks, and how it answers each request. It lists the
// nine task tools, hands every tools/call to the tool calls, answers ping,
// completion/complete and the other listing requests with empty results, and
// refuses every other method as unknown (-32601, the method as the message).
// It never sends requests or notifications of its own.
//
// Protocol versions: initialize answers the version asked for when it is one
// of the supported versions before "2026-07-28", else "2025-11-25"; the newest
// version, "2026-07-28", is reached only through server/discover and through
// requests that name it in their "_meta". Requests in that form carry
// "resultType" "complete" (and the listing results the cache hints "ttlMs" 0
// and "cacheScope" "private"); classic requests carry neither.
//
// The session rules the library would otherwise decide:
// - Before initialize, ping is answered, and so is every request that names
//   its own protocol version in "_meta" and passes the check of that form
//   (server/discover included). Any other request is refused with -32600
//   "The session is not initialized; send initialize first".
// - A second initialize is refused with -32600 "The session is already
//   initialized".
// - initialize whose params are not an object holding a "protocolVersion"
//   text is refused with -32602 "initialize needs a protocolVersion text";
//   the client may try again.
// - The session counts as established once initialize was answered or a
//   request in the newest form was served; input that ends before that is an
//   error of the run.
// - tools/call with no text "name", or "arguments" that are neither an object
//   nor null, is refused with -32602 (invalid params); every tool outcome,
//   an unknown name included, is a tool result.
//
// Threads: tools/call is answered on one of the transport's long-request
// threads (a burst waits its turn there); everything else on the reader
// thread. The launch context is read-only; the session state sits
// under one lock.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "cards/mcp/tool_calls.h"
#include "mcp/json_rpc.h"

namespace cards::mcp {

// The versions spoken, oldest first (the order of every list sent), and the
// server's own newest one.
inline constexpr const char* kSupportedVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                     "2026-07-28"};
inline constexpr std::string_view kNewestVersion = "2026-07-28";
// What initialize answers for a version it does not take.
inline constexpr std::string_view kFallbackVersion = "2025-11-25";

// The request _meta members of the newest form.
inline constexpr std::string_view kMetaVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaCapabilities = "io.modelcontextprotocol/clientCapabilities";

// Error code of a request naming a version that is not spoken.
inline constexpr int kUnsupportedVersion = -32022;

// The server description: {"capabilities", "instructions", "protocolVersion",
// "serverInfo"} with the server's own version.
Sorted server_info();

// The version initialize answers for the one asked for.
std::string negotiate_version(std::string_view requested);

// The session's state that later requests look at.
struct SessionState {
    std::optional<std::string> version;  // negotiated by initialize; none before
    Sorted client_info;                  // the client's "clientInfo" from initialize
    Sorted client_capabilities;          // the client's "capabilities" from initialize
    bool established = false;            // initialize answered or a newest-form request served
};

// The MCP server of one launch: answers the requests of one session.
class CardsServer : public ::mcp::Handler {
public:
    explicit CardsServer(LaunchContext launch) : launch_(std::move(launch)) {}

    bool runs_long(const ::mcp::Incoming& request) override;
    ::mcp::Reply answer(const ::mcp::Incoming& request, std::stop_token cancel) override;
    void notified(const ::mcp::Incoming& notification, ::mcp::Connection& conn) override;

    // The session state now (a copy).
    SessionState state() const;

private:
    ::mcp::Reply initialize(const Sorted& params);

    const LaunchContext launch_;  // the launch id and key, read-only
    mutable std::mutex mutex_;    // guards state_
    SessionState state_;
};

// One request answered (the server's request handler): with the session
// state, the request and its cancellation.
::mcp::Reply handle_request(const LaunchContext& launch, const SessionState& session,
                            const ::mcp::Incoming& request, std::stop_token cancel, bool* newest_form);

}  // namespace cards::mcp
