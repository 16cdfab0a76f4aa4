/*
 * Starts the routines worker and counts the running workers so shutdown can wait for them. A
 * process-wide Running record holds the count under its mutex; start_task_worker raises it before
 * spawning, and the worker thread lowers it after run_worker returns, each change waking
 * wait_task_workers_ended.
 */
#include "serve/task_worker.h"

#include <condition_variable>
#include <mutex>

#include "cards/cards_db.h"
#include "routines/worker.h"
#include "runtime/spawn.h"
#include "serve/serve_loop.h"

namespace serve {

namespace {

// The routines workers still running.
struct Running {
    std::mutex mu;
    std::condition_variable cv;
    int workers = 0;  // guarded by mu
};

Running& running() {
    static Running* r = new Running();  // never destroyed: the workers may outlive main
    return *r;
}

void count_worker(int by) {
    std::lock_guard lock(running().mu);
    running().workers += by;
    // Every change wakes all waiters; they recheck the count, and only zero lets them go.
    running().cv.notify_all();
}

}  // namespace

bool wait_task_workers_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(running().mu);
    // wait_until with a predicate returns the predicate's value when it stops, so a count still
    // above zero at the deadline gives false.
    return running().cv.wait_until(lock, deadline, [] { return running().workers == 0; });
}

runtime::Sender<model::RoutineCommand> start_task_worker(
    std::function<void(const runtime::EngineEvent&)> sink, routines::RunServices services) {
    auto [tx, rx] = runtime::make_channel<model::RoutineCommand>(kRoutineChannelCapacity);
    if (cards::published_store()) {
        routines::WorkerIo io;
        io.write_event = sink;
        io.stderr_line = [](std::string_view line) { runtime::write_stderr_line(line); };
        io.open_store = [services = std::move(services)]() { return routines::open(services); };
        // The count is raised before the spawn, so a wait begun right after this cannot see zero
        // while the thread has not yet started.
        count_worker(1);
        runtime::spawn_thread("routines worker", [rx = std::move(rx), io = std::move(io)]() mutable {
            routines::run_worker(std::move(rx), std::move(io));
            io = {};  // its store and connection are closed by now; the sink goes too
            count_worker(-1);
        });
        return std::move(tx);
    }
    // With the receiving end closed and no worker, commands sent on the returned sender have no
    // reader; the sink gets one empty routines list with kNotOwnerText.
    rx.close();
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "routines";
    ev["items"] = runtime::EngineEvent::array();
    ev["error"] = std::string(kNotOwnerText);
    sink(ev);
    return std::move(tx);
}

}  // namespace serve
