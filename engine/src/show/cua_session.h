// Show me's conversation with the computer-use driver over MCP. connect()
// opens a driver session: a "show-cua" thread that runs the driver's MCP
// command (`<driver> mcp --socket <socket>`) as its child and speaks MCP to it
// over the child's standard input and output, through the engine's one
// JSON-RPC line transport (mcp::Connection). call() hands that thread one tool
// call and waits for its answer within a time limit. A session lives until
// the last copy of its CuaSession is dropped; the thread then ends the child
// with its process group and ends too.
//
// Only three driver tools may be called: "list_windows", "get_window_state"
// and "end_session".
//
// The child: DO_NOT_TRACK=1 and CUA_DRIVER_RS_UPDATE_CHECK=false added to the
// engine's environment, standard error on the null device, a process group of
// its own, the engine's working folder. The client introduces itself as
// "Pyrvane" 0.6.16 with protocol version "2026-07-28" and no capabilities,
// and takes whatever version the server answers.
//
// Threads: the "show-cua" thread owns the child and the connection (a reader
// thread of its own reads the child's output); callers share only the queue
// of at most kQueueCapacity waiting calls, and each call has its own reply.
// A call never waits for room in the queue; it fails at once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "common/result.h"
#include "computer/driver_status.h"
#include "runtime/channel.h"

namespace show::cua {

inline constexpr std::array<std::string_view, 3> kTools = {"list_windows", "get_window_state", "end_session"};

constexpr std::size_t kQueueCapacity = 8;              // calls waiting for the thread
constexpr std::chrono::seconds kReadyWait{10};         // for the handshake, in connect
constexpr std::chrono::seconds kHandshakeLimit{10};    // the thread's own bound on the initialize answer
constexpr std::chrono::milliseconds kCloseGrace{500};  // for the child to end once its input closed

// The answer to one call: the tool's value, or an error.
using CuaReply = pv::Result<pv::json::Sorted>;

// One queued tool call.
struct CuaRequest {
    std::string tool;                                // one of kTools
    pv::json::Sorted arguments;                      // an object
    std::chrono::steady_clock::time_point deadline;  // when the call was made plus its limit
    std::promise<CuaReply> reply;                    // kept exactly once, or dropped
};

// The caller's handle on one driver session; copies address the same one.
class CuaSession {
public:
    explicit CuaSession(runtime::Sender<CuaRequest> queue) : queue_(std::move(queue)) {}

    // Offers a request to the thread without waiting.
    runtime::SendOutcome offer(CuaRequest request) { return queue_.send(std::move(request)); }

private:
    runtime::Sender<CuaRequest> queue_;
};

// Opens a session with the installed driver (computer::driver_mcp_command).
// Errors: "Cua Driver isn't installed" (nothing is started); "Cua Driver
// didn't answer" when the handshake has not finished within kReadyWait; the
// thread's own start-up errors: "starting Cua Driver's connection" with the
// system error as the cause, "connecting to Cua Driver: <what failed>".
pv::Result<CuaSession> connect();
// The same with a given command.
pv::Result<CuaSession> connect(const computer::DriverCommand& command);

// Calls `tool` with `arguments` and waits at most `time_limit` for the answer.
// Errors: "Show me doesn't use <tool>"; "arguments must be an object"; "the
// connection to Cua Driver closed" (the thread is gone, or kQueueCapacity
// calls already wait); "Cua Driver took too long (<tool>)"; and the session's
// own: "Expired before dispatch" (its deadline passed before its turn), "Cua
// Driver: Cua Driver call expired", "Cua Driver: <what the transport or the
// server said>", and those of tool_result_value (cua_reply.h).
CuaReply call(CuaSession& session, std::string_view tool, pv::json::Sorted arguments,
              std::chrono::nanoseconds time_limit);

}  // namespace show::cua
