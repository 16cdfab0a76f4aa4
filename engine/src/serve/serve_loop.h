// The serve loop: one thread over one channel. It asks the scanner for a scan
// every 1.5 s (and at once after `refresh`), turns each scan into a
// `snapshot` event when the agent list changed or the last one is 10 s old,
// logs agents that come and go, writes the answers that come back from the
// scanner and launch threads, and hands each request line to the dispatcher.
//
// Threads: the loop thread owns LoopState and the receiving end; every other
// thread reaches the loop only by posting a ServeMessage.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cards/cards_db.h"
#include "mobile/host_loop.h"
#include "model/agent.h"
#include "model/request_card.h"
#include "model/request_routine.h"
#include "runtime/clock.h"
#include "runtime/event_writer.h"
#include "serve/delivery_workers.h"
#include "serve/engine_services.h"
#include "serve/serve_message.h"
#include "show/show_handle.h"
#include "vesmark_link/link_worker.h"

namespace serve {

// Time between scans; how soon a request that typed asks for one; how soon
// after a launch starts.
inline constexpr std::chrono::milliseconds kScanInterval{1500};
inline constexpr std::chrono::milliseconds kScanAfterTyping{300};
inline constexpr std::chrono::milliseconds kScanAfterLaunch{1500};

// Waiting messages the control and routine channels hold at most.
inline constexpr std::size_t kControlChannelCapacity = 16;
inline constexpr std::size_t kRoutineChannelCapacity = 32;

// Where the loop and the dispatcher write, and the clock they read. The
// engine writes through runtime::write_event and the log writers; tests catch
// the lines.
struct LoopIo {
    const runtime::Clock* clock = nullptr;                         // deadlines, elapsed times, generatedAt
    std::function<void(const runtime::EngineEvent&)> write_event;  // one event line on standard output
    std::function<void(std::string_view)> log;          // one log line: the time, a blank, the message
    std::function<void(std::string_view)> stderr_line;  // one line on standard error without the time

    // The system clock, standard output and standard error.
    static LoopIo standard();
};

// Everything the loop knows between two messages. Only the loop thread (and
// the dispatcher, which runs on it) reads or writes it.
struct LoopState {
    runtime::Clock::time_point scan_deadline;   // the next scan is asked for once the clock reaches this
    bool scan_in_flight = false;                // the scanner took a Scan whose Scanned has not come
    bool history_in_flight = false;             // the scanner took a History whose HistoryDone has not come
    bool launch_in_flight = false;              // a launch thread runs
    runtime::Clock::time_point launch_started;  // when the running launch was accepted
    runtime::Clock::time_point last_snapshot;   // when the last `snapshot` event was written
    std::vector<model::Agent> agents;           // the list of the last snapshot, in the scanner's order
    std::string link_text;                      // compact JSON of the last link status sent
    std::string cards_text;                     // compact JSON of the last launches sent in a `cards` event
    std::shared_ptr<cards::CardStore> cards;    // the cards service's store; none when the cards are off
    LoopSender loop;                            // given (as copies) to threads that report to the loop
    ScanSender scanner;                         // Scan and History requests; bounded, never waited on
    DeliveryWorkers deliveries;                 // one delivery worker per route
    runtime::Sender<model::ControlCommand> control;   // task.control; closed while no control worker runs
    runtime::Sender<model::RoutineCommand> routines;  // routine commands; closed while no routine worker runs
    std::optional<vesmark_link::LinkHandle> link;     // the core link worker; none while it does not run
    std::optional<show::ShowHandle> show;             // the Show me worker; none while it does not run
    // The phone host's command channel, held from the `phone.token` that
    // started it until `phone.stop`; none: phone commands but the token are dropped.
    std::optional<mobile::host::CommandSender> phone;
    // The agent list the phone host reads: the last snapshot's whole list
    // when it starts, then the live agents of every scan.
    std::shared_ptr<mobile::host::SharedAgents> phone_agents = std::make_shared<mobile::host::SharedAgents>();
    // Starts the phone host thread with the access token and the receiving
    // end of its channel. Empty: phone requests are dropped.
    std::function<void(std::string, mobile::host::CommandReceiver)> start_phone;
    std::shared_ptr<const EngineServices> services;  // the engine's other services; never null

    // The state at start: a scan due at `start`, the last snapshot 10 s
    // before it (so the first scan always writes one), nothing in flight.
    static LoopState at_start(runtime::Clock::time_point start, LoopSender loop, ScanSender scanner,
                              EngineServices services);
};

class ServeLoop {
public:
    ServeLoop(LoopState state, LoopReceiver inbox, LoopIo io);

    // Turns until a shutdown message: the `shutdown` request, the end of
    // input, or every sender gone.
    void run();

    // The start of one turn: asks for a scan when the deadline has passed
    // (none while one is in flight) and sets the next deadline; writes the
    // `vesmark` event when the link's status text changed.
    void begin_turn();

    // Handles one message; false when the loop ends.
    bool handle(ServeMessage message);

    LoopState& state() { return state_; }
    const LoopIo& io() const { return io_; }

private:
    bool on(ServeMessage::Line& m);
    bool on(ServeMessage::InputEnded&) { return false; }
    bool on(ServeMessage::PhoneDelivery& m);
    bool on(ServeMessage::Scanned& m);
    bool on(ServeMessage::LaunchDone& m);
    bool on(ServeMessage::CardsChanged&);
    bool on(ServeMessage::HistoryDone& m);

    LoopState state_;
    LoopReceiver inbox_;
    LoopIo io_;
};

}  // namespace serve
