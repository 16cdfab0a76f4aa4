// Task control: the user's pause, stop and continue of the agents' app
// access. One worker thread handles the `task.control` requests one after
// another; it keeps the hold in cards.db (so that a pause outlives the
// engine), makes each operation idempotent through a receipt keyed by its id,
// drives the app-access gate and the computer-use driver, and reports each
// outcome with a `computerHold` and a `controlResult` event.
//
// Threads: handle() and the worker run on the worker thread, which alone uses
// the connection; the gate, the cards store and the event writer are shared.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cards/cards_db.h"
#include "cards/sqlite.h"
#include "common/result.h"
#include "computer/computer_prepare.h"
#include "model/request_card.h"
#include "runtime/channel.h"

namespace control {

// The fixed texts the desktop shows.
inline constexpr std::string_view kPausingText =
    "Pausing app access\u2026 This affects all agents Pyrvane started.";
inline constexpr std::string_view kPausedText =
    "App access is paused. Background commands may still run; this is not protected takeover.";
inline constexpr std::string_view kPausedUnconfirmedText =
    "Pyrvane's app-access endpoint stopped, but revocation could not be confirmed. Background commands may "
    "still "
    "run.";
inline constexpr std::string_view kStoppedText =
    "The owned terminal session ended. App access remains paused; background commands are not verified "
    "stopped.";
inline constexpr std::string_view kContinuedText =
    "App access is available through a fresh driver. Closed questions and old actions were not replayed.";
// A continue on a computer where no driver can be had: the hold is cleared
// and computer use stays off. Both the `computer` event and the outcome.
inline constexpr std::string_view kContinuedWithoutDriverText =
    "App access is back on. Computer use stays off: Cua Driver isn't installed on this computer.";
// A continue while the desktop's computer-use switch is off, where a driver
// could be had: the hold stays until the user turns computer use on.
inline constexpr std::string_view kAppAccessOffText = "Turn on app access in Settings before continuing.";
inline constexpr std::string_view kSupersededText = "Continue was superseded; app access remains paused";

// What the worker acts on besides its connection.
struct ControlWorld {
    computer::EventWriter write;              // the serving engine's shared writer
    std::function<void()> stop_show;          // tells the Show me worker to stop; may be empty
    std::shared_ptr<cards::CardStore> cards;  // the process's cards store; null when the cards are off
};

// The outcome of one request: a success message or an error.
using Outcome = pv::Result<std::string>;

// Handles one request and writes its two closing events (and the early
// `computerHold` of a pause or stop, and after a continue the `computer` event
// "ready", or "off" with kContinuedWithoutDriverText when no driver can be had).
void handle(cards::Db& db, const model::ControlCommand& command, const ControlWorld& world);

// The worker's body: handles each request until the channel closes. Given an
// error in place of the connection, pauses app access, writes one
// `computerHold` event "Control unavailable: <error>" and ends.
void run_worker(runtime::Receiver<model::ControlCommand> requests, pv::Result<cards::Db> db,
                ControlWorld world);

}  // namespace control
