// The spawner of card-pipe client threads: one detached thread per accepted
// connection, at most 32 at a time. The card pipe server calls it for every
// connection it accepts and goes on accepting at once.
//
// Threads: the count is shared by the accepting thread and every handler
// thread and changes only by atomic increments and decrements.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace cards::ipc {

// Handler threads at work at the same time, at most.
inline constexpr std::size_t kMaxClientHandlers = 32;

// The count of handler threads at work.
using HandlerCount = std::atomic<std::size_t>;

// The engine's one count.
HandlerCount& active_client_handlers();

// Serves one connection: reads its request line and gives the reply line
// (without its line end). The card pipe server binds its shared state into it.
using ConnectionHandler = std::function<std::string(int connection)>;

// Takes a place in `count` (the value before the increment decides, so two
// connections at the same moment never both get the last place). When 32
// were already taken: gives the place back, drops the handler (and the state
// it holds) and closes the connection at once; the client sees it closed
// without a reply. Else starts a detached thread that runs the handler,
// writes its reply line, drops the handler, closes the connection and, last,
// gives its place back, whatever the handler did. When no thread can be
// started the place is given back as well and the connection closed, with
// the log line "card pipe: failed to spawn thread".
void spawn_client_handler(int connection, ConnectionHandler handler,
                          HandlerCount& count = active_client_handlers());

}  // namespace cards::ipc
