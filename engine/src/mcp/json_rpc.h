// JSON-RPC 2.0 over lines: one message per line in each direction, as the
// MCP standard-input/output transport carries it. The engine's MCP server
// (`cards-mcp`) runs on it, and so can an MCP client of the engine: the same
// Connection answers the peer's requests and makes calls of its own.
//
// Threads, not an event loop:
// - `run` is the reader: it reads the input on the calling thread until it
//   ends, and hands each message to the Handler in arrival order.
// - A request the handler marks as long (`runs_long`) is answered on one of
//   at most `long_threads` threads (kLongRequestThreads unless the owner says
//   otherwise); past that, long requests wait their turn in arrival order, so
//   that a burst is answered whole, slower, on a bounded number of threads.
//   Threads end when nothing is waiting. Every other request is answered on
//   the reader thread before the next line is read, so it must not block.
// - Every message goes out as one whole line under the writer lock, so lines
//   of different threads never interleave.
// - An exception that escapes the answer of a long request is answered with
//   -32603 "Internal error", as is a long request that gets no thread.
// - Each long request in progress (waiting its turn or running) has a stop
//   source keyed by its id: `cancel` raises it, and that request's answer is
//   then not written; one cancelled while it waits is never run.
// - `call` sends a request of our own and waits for the peer's answer, which
//   the reader thread hands over; it needs `run` going on another thread.
//
// What the transport decides where JSON-RPC and MCP leave room:
// - A line that is not JSON (or not UTF-8, or longer than kMaxLineBytes) is
//   answered with error -32700 "Parse error" and id null; reading goes on.
// - A JSON value that is not a well-formed message is answered with -32600
//   "Invalid Request", with its id when one can be read, else id null.
//   Well-formed means: an object with "jsonrpc" "2.0"; a request has a
//   string "method", an "id" that is a string or an integer, and "params", if
//   present, an object or an array; a notification is the same without "id";
//   a response has an id and exactly one of "result" and "error".
// - Batches (a JSON array) are not taken, as the MCP versions since
//   2025-06-18 say: the whole array is answered with one -32600 error,
//   "Batches are not supported", id null, and none of its members runs.
// - A request whose id is the id of a long request still in progress is
//   answered with -32600 "Request id already in use".
// - Empty lines (a carriage return before the line feed is dropped) are
//   skipped; so are responses that answer no call of ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "common/result.h"

namespace mcp {

using pv::json::Sorted;

// The error codes of JSON-RPC 2.0.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// The longest line read, line feed included; a longer one is skipped whole.
inline constexpr std::size_t kMaxLineBytes = 16u << 20;
// Long requests answered at once, each on a thread of its own.
inline constexpr std::size_t kLongRequestThreads = 12;

// A JSON-RPC error object.
struct RpcError {
    int code = 0;                // one of the codes above, or the application's own
    std::string message;         // one short sentence or word
    std::optional<Sorted> data;  // written as "data" when present
};

// The answer to one request: a result, or an error.
struct Reply {
    std::optional<Sorted> result;  // the result value; none for an error
    RpcError error;                // used when there is no result

    static Reply ok(Sorted result);
    static Reply fail(int code, std::string message, std::optional<Sorted> data = std::nullopt);
    bool is_error() const { return !result.has_value(); }
};

// One request or notification from the peer.
struct Incoming {
    std::string method;  // as sent
    Sorted id;           // the request's id as sent; null for a notification
    Sorted params;       // the params as sent; null when absent
    bool is_notification() const { return id.is_null(); }
};

class Connection;

// What answers the peer. Called on the reader thread, except `answer` for
// a long request, which runs on that request's own thread.
class Handler {
public:
    virtual ~Handler() = default;
    // Whether answering may take long, so that the request needs a thread.
    virtual bool runs_long(const Incoming& request) = 0;
    // The answer; with `cancel` raised the answer is dropped unwritten. A
    // long request may outlive the Connection: keep no reference to it.
    virtual Reply answer(const Incoming& request, std::stop_token cancel) = 0;
    // A notification from the peer; `conn` is the one running (to cancel).
    virtual void notified(const Incoming& notification, Connection& conn) = 0;
};

// One line-framed JSON-RPC connection over two file descriptors, which it
// does not own (standard input and output, or the pipes of a child).
class Connection {
public:
    Connection(int in_fd, int out_fd, std::size_t long_threads = kLongRequestThreads);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads and dispatches until the input ends (success) or a read fails
    // (that failure). Calls still waiting then fail. Long requests still
    // running go on; their answers are written while the output lasts.
    pv::Status run(std::shared_ptr<Handler> handler);

    // Raises the stop of the long request in progress with this id; its
    // answer will not be written. False when no such request is in progress.
    bool cancel(const Sorted& id);
    // Long requests in progress now (waiting their turn or running), each
    // until its answer is written (or dropped) and its thread holds nothing
    // of it, neither the request nor the handler: at 0 the owner may close
    // the output, and may end.
    std::size_t in_progress() const;

    // Writes a notification.
    pv::Status notify(std::string_view method, const Sorted& params);
    // Sends a request and waits for its answer up to `within`. Failures: the
    // write's, "no answer within N ms", "the connection ended".
    pv::Result<Reply> call(std::string_view method, const Sorted& params, std::chrono::milliseconds within);

    // Writes one message as one compact line, under the writer lock.
    pv::Status write(const Sorted& message);

    struct Shared;  // what the reader, the request threads and callers share

private:
    std::shared_ptr<Shared> shared_;
};

// The message objects, as written.
Sorted response_message(const Sorted& id, const Reply& reply);
Sorted request_message(const Sorted& id, std::string_view method, const Sorted& params);
Sorted notification_message(std::string_view method, const Sorted& params);

}  // namespace mcp
