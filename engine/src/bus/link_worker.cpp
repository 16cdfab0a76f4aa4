/*
 * Records a new bus agent. Then a detached thread runs the bus program's `link` from it to each
 * other recorded agent, keeping only the failed ones for the next pass, until all succeed or
 * kLinkFor has passed.
 */
#include "bus/link_worker.h"

#include <thread>

#include "bus/bus_agents_file.h"
#include "bus/bus_program.h"

namespace bus {

void link_worker(std::vector<std::string> others, std::string agent) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + kLinkFor;
    while (!others.empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        // The first pass also waits kLinkEvery. With the header's 3 and 120 seconds, about 40
        // passes at most can start.
        std::this_thread::sleep_for(kLinkEvery);
        std::vector<std::string> left;
        for (const std::string& other : others) {
            auto ran = run_program({"link", "--scope", std::string(kScope), agent, other}, 5s);
            if (!ran.ok() || ran->status != 0) left.push_back(other);
        }
        others = std::move(left);
    }
}

void record_bus_agent(const std::string& agent) {
    auto others = write_agents_file(agent);
    if (!others.ok() || others->empty()) return;
    try {
        std::thread(link_worker, std::move(*others), agent).detach();
    } catch (...) {
        // No thread, no links: the agents still run, unlinked.
    }
}

}  // namespace bus
