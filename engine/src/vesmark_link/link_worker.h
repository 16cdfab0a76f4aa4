// The link worker: one engine thread that owns the connection to the maker's
// core. It finds the core by its run file, connects (saved identity or the
// core's command-line credential), checks the core's identity, lists the
// canvases' terminal nodes every few seconds, runs the pairing the desktop
// starts, and carries out deliveries and focus requests for the delivery
// workers. What it knows is in the shared LinkStatus.
//
// Threads: the worker is the only one to talk to the core; others reach it
// through the request channel and read the shared record under its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "common/result.h"
#include "computer/delivery_ticket.h"
#include "runtime/channel.h"
#include "vesmark_link/link_status.h"
#include "vesmark_link/terminal_node.h"

namespace vesmark_link {

inline constexpr std::string_view kOpenDesktopText = "Open Vesmark Desktop first.";
inline constexpr std::string_view kDeclinedText = "Vesmark declined the connection.";
inline constexpr std::string_view kExpiredText = "The request expired. Try again.";
inline constexpr std::string_view kDisconnectedText =
    "Vesmark disconnected Pyrvane. Connect again to reply through Vesmark.";
inline constexpr std::string_view kSlowDownText =
    "Vesmark asked Pyrvane to slow down. Trying again in a minute.";
inline constexpr std::string_view kNotRunningText = "Vesmark isn't running";

// The worker's pace.
inline constexpr std::chrono::milliseconds kPass{400};              // between passes of its loop
inline constexpr std::chrono::seconds kMinRefresh{3};               // the shortest refresh period
inline constexpr std::chrono::milliseconds kRefreshPerCanvas{200};  // times the client's list cost
inline constexpr std::chrono::seconds kSlowDownRefresh{60};         // after the core asked to slow down
inline constexpr std::chrono::seconds kPairingGiveUp{150};          // failing polls end a pairing after this

// What the worker is asked to do.
struct LinkRequest {
    struct Pair {};        // start pairing
    struct CancelPair {};  // drop the pairing in progress
    struct Forget {};      // forget the saved identity
    // A person's message for a node. Sent only when the worker moves the
    // claim from waiting to taken; a withdrawn claim gets no reply.
    struct Deliver {
        TerminalNode node;
        std::string text;
        std::shared_ptr<computer::DeliveryTicket> claim;
        runtime::Sender<pv::Result<std::string>> reply;  // the delivery word, or the error
    };
    // Bring a node forward in the maker's app.
    struct Focus {
        TerminalNode node;
        runtime::Sender<pv::Status> reply;
    };

    std::variant<Pair, CancelPair, Forget, Deliver, Focus> v;
};

using LinkSender = runtime::Sender<LinkRequest>;

// What the engine keeps of a started worker.
struct LinkHandle {
    LinkSender requests;                 // unbounded; a failed send means the worker is gone
    std::shared_ptr<LinkShared> shared;  // the record it writes
};

// Where the worker looks and what it opens links with.
struct LinkOptions {
    std::filesystem::path run_dir;        // the core's run folder
    std::filesystem::path identity_file;  // vesmark-client.json
    std::string opener = "xdg-open";      // hands the canvas links to the desktop
    // Tests only: the worker ends once this is true. The engine's worker
    // never ends.
    std::shared_ptr<std::atomic<bool>> stop;

    // The engine's: the run folder of core_run.h and the support folder's file.
    static LinkOptions standard();
};

// Starts the worker with a fresh record ("notRunning") and request channel.
// The program stops with "failed to spawn thread" when no thread can be made.
LinkHandle start(LinkOptions options = LinkOptions::standard());

// The worker's body: passes every 400 ms (waiting requests first, then the
// pairing poll, then a refresh when it is due), never returning on its own.
void run(std::shared_ptr<LinkShared> shared, runtime::Receiver<LinkRequest> requests, LinkOptions options);

}  // namespace vesmark_link
