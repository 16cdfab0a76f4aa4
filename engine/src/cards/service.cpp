#include "cards/service.h"

#include <thread>

#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "platform/local_socket.h"
#include "platform/support.h"
#include "runtime/event_writer.h"
#include "runtime/spawn.h"

namespace cards {

pv::Result<std::shared_ptr<CardStore>> open_service(const std::filesystem::path& support_dir,
                                                    const std::filesystem::path& socket_dir,
                                                    const std::string& pipe) {
    PV_TRY(ensure_cards_folders(support_dir));
    std::shared_ptr<CardStore> store = PV_TRY(open_store(db_path(support_dir)));
    {
        auto [lock, db] = store->lock();
        Stmt renew = PV_TRY(db.prepare(
            "UPDATE cards SET lease = MAX(COALESCE(lease, 0), ?1) WHERE state IN ('waiting', 'answered')"));
        renew.bind(1, store->now() + 20'000);
        PV_TRY(renew.run());
    }
    PV_TRY(ipc::serve_pipe(store, socket_dir, pipe));
    // Only the engine serving the pipe writes key files, so a temporary one
    // left now was cut short by a crash.
    remove_unfinished_key_files(support_dir);
    return store;
}

std::shared_ptr<CardStore> start_service() {
    const std::filesystem::path support = platform::support_dir();
    pv::Result<std::shared_ptr<CardStore>> opened =
        open_service(support, platform::socket_dir(), ipc::pipe_name(support));
    if (!opened.ok()) {
        runtime::write_stderr_line("pyrvane-engine: cards are off: " + opened.error().full_text());
        return nullptr;
    }
    std::shared_ptr<CardStore> store = *opened;
    runtime::spawn_thread("launch sweeper", [store]() {
        for (;;) {
            std::this_thread::sleep_for(kSweepInterval);
            sweep_stale_launches(*store);
        }
    });
    publish_store(store);
    return store;
}

bool stop_service(CardStore& store, std::chrono::steady_clock::time_point deadline) {
    const bool pipe_stopped = ipc::stop_serving(deadline);
    // The store's connection closes last: SQLite removes the log files only
    // in a close that finds no other connection, and two closing at the same
    // moment would each find the other.
    const bool others_closed = wait_connections_closed(deadline, 1);
    {
        auto [lock, db] = store.lock();
        db.close();
    }
    return others_closed && pipe_stopped;
}

}  // namespace cards
