// The routines worker: one thread with its own cards.db connection. It
// performs the desktop's routine commands one at a time, ticks the scheduler
// after each command and at least every 15 s, and after each tick sends the
// whole list as a `routines` event.
//
//   {"type":"routines","items":[...]}                 the list
//   {"type":"routines","items":[],"error":text}       the list failed
//   {"type":"routineResult","requestId":..,"ok":..,"message":..}
//
// Threads: the body runs on its own thread; it ends when every sender of the
// command channel is gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "model/request_routine.h"
#include "routines/store.h"
#include "runtime/channel.h"
#include "runtime/event_writer.h"

namespace routines {

// The longest wait for a command before the scheduler runs anyway.
inline constexpr std::chrono::seconds kWakeInterval{15};

inline constexpr std::string_view kUnavailablePrefix = "Routines unavailable: ";
inline constexpr std::string_view kTickErrorPrefix = "Pyrvane routines: ";

// Where the worker writes, and how it opens its store.
struct WorkerIo {
    std::function<void(const runtime::EngineEvent&)> write_event;           // one event line
    std::function<void(std::string_view)> stderr_line;                      // one line on standard error
    std::function<pv::Result<std::unique_ptr<RoutineStore>>()> open_store;  // routines::open in the engine
    std::chrono::milliseconds wake = kWakeInterval;                         // longest wait for a command
};

// The worker thread's body.
void run_worker(runtime::Receiver<model::RoutineCommand> commands, WorkerIo io);

// Performs one command (list does nothing); the routineResult to write, or
// none (list, or an empty request id).
std::optional<runtime::EngineEvent> perform(RoutineStore& store, model::RoutineCommand command);

// The `routines` event: the list, or the failure's full text.
runtime::EngineEvent routines_event(RoutineStore& store);

}  // namespace routines
