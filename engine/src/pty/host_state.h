// What every thread of a pty host shares: the program and its terminal, the
// screen model, the output subscribers. Only the host's own files include it.
//
// Threads: the main thread, the output pump, the accept loop and one thread
// per client all hold it (reference counted; it lives until the process
// ends). Lock order: screen_mu before clients_mu (the pump and the output
// registration take both). input_mu and console_mu are never held together
// with another lock; console_mu is held by stop while it waits for the
// program, and by the main thread from the program's end to the process's end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "platform/pty_child.h"
#include "pty/output_queue.h"
#include "pty/screen.h"

namespace pty::host {

constexpr int kScreenRows = 50;  // the screen model and terminal at start
constexpr int kScreenCols = 200;
constexpr std::size_t kOutputChunk = 16384;                   // bytes per read of the program's output
constexpr std::size_t kInputChunk = 4096;                     // bytes per write of an input stream
constexpr auto kStopWait = std::chrono::milliseconds(5000);   // stop waits this long for the program's end
constexpr auto kDrainWait = std::chrono::milliseconds(3000);  // the end waits this long for output to drain

// One client that holds an output stream.
struct Subscriber {
    std::uint32_t pid = 0;               // the client's process id (from its socket's credentials)
    std::shared_ptr<OutputQueue> queue;  // the chunks its writer has yet to send
};

struct HostState {
    HostState(platform::PtyChild c, std::uint64_t start) : child(std::move(c)), child_start(start) {}

    // Fixed after start.
    platform::PtyChild child;   // the program and its terminal; thread-safe calls
    std::uint64_t child_start;  // the program's start, seconds since the epoch; 0 when unknown

    std::mutex input_mu;  // orders writes into the terminal's input, so requests do not interleave

    std::mutex screen_mu;
    Screen screen{kScreenRows, kScreenCols};  // guarded by screen_mu

    std::mutex clients_mu;
    std::vector<Subscriber> subscribers;  // guarded by clients_mu; in order of arrival
    bool output_ended = false;            // guarded by clients_mu; the pump has finished

    std::mutex console_mu;
    bool console_closed = false;  // guarded by console_mu; the program has ended, no more resizes

    std::mutex drain_mu;
    std::condition_variable drain_cv;
    bool pump_done = false;  // guarded by drain_mu
    int writers = 0;         // guarded by drain_mu; output streams still sending
};

// The output pump: reads the program's output, feeds the screen model and
// hands each chunk to every subscriber, until the output ends.
void pump_output(std::shared_ptr<HostState> state);

// The accept loop: one detached client thread per connection.
void accept_clients(std::shared_ptr<HostState> state, platform::LocalListener listener);

// One connection: the same-user test, one request line, the answer.
void serve_client(std::shared_ptr<HostState> state, platform::LocalStream stream);

}  // namespace pty::host
