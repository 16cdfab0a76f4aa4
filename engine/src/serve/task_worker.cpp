#include "serve/task_worker.h"

#include "cards/cards_db.h"
#include "routines/worker.h"
#include "runtime/spawn.h"
#include "serve/serve_loop.h"

namespace serve {

runtime::Sender<model::RoutineCommand> start_task_worker(
    std::function<void(const runtime::EngineEvent&)> sink, routines::RunServices services) {
    auto [tx, rx] = runtime::make_channel<model::RoutineCommand>(kRoutineChannelCapacity);
    if (cards::published_store()) {
        routines::WorkerIo io;
        io.write_event = sink;
        io.stderr_line = [](std::string_view line) { runtime::write_stderr_line(line); };
        io.open_store = [services = std::move(services)]() { return routines::open(services); };
        runtime::spawn_thread("routines worker", [rx = std::move(rx), io = std::move(io)]() mutable {
            routines::run_worker(std::move(rx), std::move(io));
        });
        return std::move(tx);
    }
    rx.close();
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "routines";
    ev["items"] = runtime::EngineEvent::array();
    ev["error"] = std::string(kNotOwnerText);
    sink(ev);
    return std::move(tx);
}

}  // namespace serve
