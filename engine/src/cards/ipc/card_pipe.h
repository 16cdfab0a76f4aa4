// The card pipe: the local socket over which a launched agent's `cards-mcp`
// hands card operations to the serving engine. Each connection carries one
// request line (at most 65,536 bytes with its line feed) and one reply line:
// the operation's reply object with "ok": true, or {"message", "ok": false}.
//
// The server is the first engine to listen on the pipe of its support folder;
// it checks every client's user before reading a byte and serves at most 32
// connections at once, each on its own thread. A connection has
// kRequestLineLimit from its acceptance to send its whole line; one that has
// not is closed without a reply, so that idle connections cannot keep the 32
// places. (An operation that waits for the person does so after its line was
// read, and keeps its connection.)
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cards/cards_db.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "platform/local_socket.h"

namespace cards::ipc {

// The longest request line, line feed included.
inline constexpr std::size_t kMaxRequestBytes = 65'536;
// Connections served at once.
inline constexpr int kMaxConnections = 32;
// The client's failure when the server does not answer.
inline constexpr std::string_view kNoAnswer = "Pyrvane didn't answer";
// From a connection's acceptance to the end of its request line, at most.
inline constexpr std::chrono::seconds kRequestLineLimit{5};

// "pyrvane-cards-" and the hex SHA-256 of the lower-cased cards folder path.
std::string pipe_name(const std::filesystem::path& support_dir);
std::string pipe_name();

// Starts serving the pipe in `socket_dir` on an accept thread of its own.
// Fails with "another Pyrvane engine is serving cards" over the system's
// error when another engine serves it.
pv::Status serve_pipe(std::shared_ptr<CardStore> store, const std::filesystem::path& socket_dir,
                      const std::string& name);
pv::Status serve_pipe(std::shared_ptr<CardStore> store);

// Stops every pipe this process serves, at a clean shutdown: no connection is
// accepted any more, and each accept thread ends and removes the socket file
// and its lock file. Connections being served go on. Waits for that until
// `deadline`; false when some thread had not ended by then.
bool stop_serving(std::chrono::steady_clock::time_point deadline);

// Serves one connected client on a new thread unless kMaxConnections are
// being served; then the connection is closed without a reply.
void spawn_client_handler(std::shared_ptr<CardStore> store, platform::LocalStream stream);
// Connections being served now.
int active_connections();

// Checks the client's user, reads its line, writes the reply and closes.
void serve_connection(std::shared_ptr<CardStore> store, platform::LocalStream stream);
// Reads one request line until `deadline` and gives the reply object; none
// when the line had not come by then (the connection is closed unanswered).
std::optional<pv::json::Sorted> handle_connection(CardStore& store, const platform::LocalStream& stream,
                                                  std::chrono::steady_clock::time_point deadline);

// The client: sends one request and reads the reply. Errors: "Pyrvane isn't
// running", the peer checks', kNoAnswer (over a failed write or read, as when
// the server closes a connection it has no place for, or over the reader's
// error for a reply that is not JSON).
pv::Result<pv::json::Value> send_request(const pv::json::Sorted& request,
                                         const std::filesystem::path& socket_path);
pv::Result<pv::json::Value> send_request(const pv::json::Sorted& request);

}  // namespace cards::ipc
