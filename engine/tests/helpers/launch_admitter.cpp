// pv_launch_admitter SUPPORT_DIR: admits launches through the launch
// registry into SUPPORT_DIR's cards.db, one every 20 ms, writing each
// admitted id on its own line, until it is killed. Its launches are called
// off again (deleted with their key files) once it has more than
// kOpenLaunches, as a task launcher whose starts fail does. The crash-safety test
// kills it together with the serving engine, so that a kill can fall in the
// middle of an admission.
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "cards/cards_db.h"
#include "cards/launch_registry.h"

// Launches of this process left open at once.
constexpr std::size_t kOpenLaunches = 5;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pv_launch_admitter SUPPORT_DIR\n");
        return 2;
    }
    const std::filesystem::path support = argv[1];
    auto store = cards::open_store(cards::db_path(support));
    if (!store.ok()) {
        std::fprintf(stderr, "pv_launch_admitter: %s\n", store.error().full_text().c_str());
        return 1;
    }
    std::deque<std::string> open;
    for (;;) {
        const auto admitted = cards::admit_launch_in(
            **store, support, "/bin/engine", model::AgentKind::Claude, "/w", "crash test", std::nullopt);
        if (admitted) {
            std::printf("%s\n", admitted->launch_id.c_str());
            std::fflush(stdout);
            open.push_back(admitted->launch_id);
        }
        if (open.size() > kOpenLaunches) {
            cards::delete_launch_in(**store, support, open.front());
            open.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
