#include "cards/client_handlers.h"

#include <unistd.h>

#include <exception>
#include <thread>
#include <utility>

#include "platform/socket_io.h"
#include "runtime/event_writer.h"

namespace cards::ipc {

namespace {

// One handler thread's hold on its connection and its place; let go in the
// order the card pipe relies on, whatever happened before.
struct Slot {
    int connection;
    ConnectionHandler handler;
    HandlerCount* count;

    Slot(int c, ConnectionHandler h, HandlerCount* n) : connection(c), handler(std::move(h)), count(n) {}
    Slot(Slot&& o) noexcept
        : connection(std::exchange(o.connection, -1)),
          handler(std::move(o.handler)),
          count(std::exchange(o.count, nullptr)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;

    ~Slot() {
        if (!count) return;
        handler = nullptr;  // the shared state goes first
        ::close(connection);
        count->fetch_sub(1);  // the very last step
    }

    // Runs the handler and writes its reply; a handler that fails gets its
    // connection closed without a reply.
    void run() noexcept {
        try {
            std::string reply = handler(connection);
            reply += '\n';
            (void)platform::send_all(connection, reply);  // a client that left is not told
        } catch (const std::exception& e) {
            log_failure(e.what());
        } catch (...) {
            log_failure("unknown failure");
        }
    }

    static void log_failure(const char* why) noexcept {
        try {
            runtime::log_line("card pipe client failed: {}", why);
        } catch (...) {
        }
    }
};

}  // namespace

HandlerCount& active_client_handlers() {
    static HandlerCount count{0};
    return count;
}

void spawn_client_handler(int connection, ConnectionHandler handler, HandlerCount& count) {
    if (count.fetch_add(1) >= kMaxClientHandlers) {
        count.fetch_sub(1);
        handler = nullptr;
        ::close(connection);
        return;
    }
    Slot slot(connection, std::move(handler), &count);
    try {
        std::thread([s = std::move(slot)]() mutable noexcept { s.run(); }).detach();
    } catch (...) {
        // The slot went with the thread that was never made: the place is
        // back and the connection is closed.
        try {
            runtime::log_line("card pipe: failed to spawn thread");
        } catch (...) {
        }
    }
}

}  // namespace cards::ipc
