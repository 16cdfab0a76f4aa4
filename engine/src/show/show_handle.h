// The messages of the Show me worker and the handle through which `serve` and
// task control send them. The first seven are the desktop's show requests as
// they came; StopAll is the engine's own stop (shutdown, end of input,
// computer use turned off or restarted, app access paused).
//
// One generation counter cancels work in flight: Start, a Stop of the current
// run and StopAll move it on before they are queued, each message carries the
// generation it was sent under, and the worker drops every message of an
// older one (and a collection of controls in progress gives up).
//
// Threads: a handle may be copied to any thread; send() updates the current
// run and the counter under the handle's mutex, held only across the update
// and the send. The worker reads the counter and the quiet flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "model/show_request.h"
#include "runtime/channel.h"

namespace show {

// One message to the worker.
struct ShowMsg {
    using Start = model::requests::ShowStart;
    using Captured = model::requests::ShowCaptured;
    using Result = model::requests::ShowResult;
    using Next = model::requests::ShowNext;
    using Again = model::requests::ShowAgain;
    using Changed = model::requests::ShowChanged;
    using Stop = model::requests::ShowStop;
    struct StopAll {
        // Kept once the worker has handled it; null when nobody waits.
        std::shared_ptr<std::promise<void>> handled;
    };
    std::variant<Start, Captured, Result, Next, Again, Changed, Stop, StopAll> v;
};

// A message with the generation it was sent under.
using ShowItem = std::pair<std::uint64_t, ShowMsg>;

// What the handles and the worker share.
struct ShowShared {
    std::mutex mu;                             // guards current_run; taken by send() only
    std::optional<std::string> current_run;    // the run most recently started and not stopped
    std::atomic<std::uint64_t> generation{0};  // moved on by Start, Stop of the current run, StopAll
    std::atomic<bool> quiet{false};            // set once at exit: the worker writes no more events
};

class ShowHandle {
public:
    ShowHandle(runtime::Sender<ShowItem> sender, std::shared_ptr<ShowShared> shared)
        : sender_(std::move(sender)), shared_(std::move(shared)) {}

    // Updates the current run and the generation as the message asks, then
    // queues it. A message the worker can no longer take is dropped.
    void send(ShowMsg message);

    // The stop at the engine's exit: no event is written from now on, the
    // guide ends (the driver hears "end_session") and the session is let go.
    // Waits at most `limit` for the worker; true when it finished in time.
    bool stop_at_exit(std::chrono::milliseconds limit);

    std::uint64_t generation() const { return shared_->generation.load(); }

private:
    runtime::Sender<ShowItem> sender_;
    std::shared_ptr<ShowShared> shared_;
};

// A new handle with the receiving end its worker takes.
struct ShowChannel {
    ShowHandle handle;
    runtime::Receiver<ShowItem> inbox;
    std::shared_ptr<ShowShared> shared;
};
ShowChannel make_show_channel();

}  // namespace show
