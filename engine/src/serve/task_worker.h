// The start of the routines worker: only the engine that owns the cards
// service runs it; another engine answers the desktop once that it does not
// own the task service, and refuses every routine command from then on.
#pragma once

#include <chrono>
#include <functional>

#include "model/request_routine.h"
#include "routines/store.h"
#include "runtime/channel.h"
#include "runtime/event_writer.h"

namespace serve {

inline constexpr std::string_view kNotOwnerText =
    "This engine does not own the task service. Quit the other Pyrvane instance.";

// Creates the routine command channel (32 commands) and, when this engine
// owns the cards service (a published store), starts the routines worker on
// it with the event sink and the runs' services; otherwise closes the
// receiving end and hands the sink one `routines` event with kNotOwnerText.
// Gives the sending end in both cases.
runtime::Sender<model::RoutineCommand> start_task_worker(
    std::function<void(const runtime::EngineEvent&)> sink, routines::RunServices services);

// Waits until every routines worker started here has ended (each ends when
// its command channel closes, and its cards.db connection with it), at most
// until `deadline`; false when one still ran then.
bool wait_task_workers_ended(std::chrono::steady_clock::time_point deadline);

}  // namespace serve
