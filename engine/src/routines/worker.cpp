/*
 * Drives the routines thread. It opens the store and then loops: it waits up to the wake interval
 * for a command, performs it, runs a scheduler tick and writes the full list. perform maps each
 * command alternative to a store or run operation and turns its status into a routineResult. A
 * list command produces no result; the list that ends every turn answers it. Each tick's window
 * runs from the previous turn's time, or on start the stored clock or now, to the current time.
 */
#include "routines/worker.h"

#include "routines/runs.h"
#include "routines/schedule.h"

namespace routines {

namespace {

using runtime::EngineEvent;

EngineEvent result_event(const std::string& request_id, const pv::Status& status) {
    EngineEvent ev = EngineEvent::object();
    ev["type"] = "routineResult";
    ev["requestId"] = request_id;
    ev["ok"] = status.ok();
    // Success carries a null message; failure carries the error's full text.
    ev["message"] = status.ok() ? EngineEvent(nullptr) : EngineEvent(status.error().full_text());
    return ev;
}

EngineEvent failed_list(std::string error) {
    EngineEvent ev = EngineEvent::object();
    ev["type"] = "routines";
    ev["items"] = EngineEvent::array();
    ev["error"] = std::move(error);
    return ev;
}

// Drops a result's value so that create and save fit the status the visitor returns.
template <class T>
pv::Status status_of(const pv::Result<T>& r) {
    if (r.ok()) return pv::ok();
    return r.error();
}

}  // namespace

std::optional<EngineEvent> perform(RoutineStore& store, model::RoutineCommand command) {
    using C = model::RoutineCommand;
    std::string request_id;
    pv::Status status = std::visit(
        [&](auto& c) -> pv::Status {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::List>) {
                return pv::ok();
            } else {
                // Every alternative but List sets request_id, so an empty id after the visit means
                // List or a command sent with an empty id; neither gets a result.
                request_id = c.request_id;
                if constexpr (std::is_same_v<T, C::Save>) {
                    // A save without an id creates a routine, with the request id as operation id
                    // and so as the routine id.
                    if (!c.id) return status_of(create(store, c.request_id, c.draft));
                    return status_of(save(store, *c.id, c.revision, c.draft));
                } else if constexpr (std::is_same_v<T, C::Change>) {
                    return change(store, c.id, c.revision, c.change);
                } else {
                    return run_now(store, c.id, c.revision, c.request_id);
                }
            }
        },
        command.v);
    if (request_id.empty()) return std::nullopt;
    return result_event(request_id, status);
}

EngineEvent routines_event(RoutineStore& store) {
    auto items = list(store);
    // A failed list still sends a routines event: empty items plus the error text.
    if (!items.ok()) return failed_list(items.error().full_text());
    EngineEvent ev = EngineEvent::object();
    ev["type"] = "routines";
    ev["items"] = std::move(*items);
    return ev;
}

void run_worker(runtime::Receiver<model::RoutineCommand> commands, WorkerIo io) {
    auto opened = io.open_store();
    if (!opened.ok()) {
        // When the store cannot open, one error list is sent and the thread ends without
        // performing any command.
        io.write_event(failed_list(std::string(kUnavailablePrefix) + opened.error().full_text()));
        return;
    }
    RoutineStore& store = **opened;
    // Starting from the stored clock lets occurrences that fell while the engine was down be
    // found, within the look-back. With no stored clock, the first window starts now.
    Instant since = read_tick(store).value_or(store.now());
    for (;;) {
        std::optional<model::RoutineCommand> command;
        // A timeout leaves `command` empty, and the turn still ticks and sends the list.
        const auto status = commands.recv_until(std::chrono::steady_clock::now() + io.wake, command);
        if (status == runtime::RecvStatus::disconnected) return;
        if (command) {
            if (auto result = perform(store, std::move(*command))) io.write_event(*result);
        }
        const Instant now = store.now();
        if (auto ticked = tick(store, now, since); !ticked.ok())
            io.stderr_line(std::string(kTickErrorPrefix) + ticked.error().full_text());
        // `since` moves to now even after a failed tick, so the next window starts here.
        since = now;
        // The list is sent after every turn, including timeouts.
        io.write_event(routines_event(store));
    }
}

}  // namespace routines
