#include "bus/bus_agents_file.h"

#include <mutex>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/whole_file.h"
#include "model/bus_agents.h"
#include "platform/exclusive_file_lock.h"
#include "platform/support.h"

namespace bus {

namespace {

// The size limit of the agents list of Vesmark Bus.
constexpr std::uint64_t kMaxBusAgentsFileBytes = 1024 * 1024;

namespace fs = std::filesystem;

// Held around every read-change-write of the list in this process.
std::mutex& agents_file_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

fs::path bus_dir() { return platform::support_dir() / "bus"; }

pv::Result<std::vector<std::string>> write_agents_file(std::string_view name) {
    return write_agents_file(bus_dir(), name, platform::unix_millis);
}

pv::Result<std::vector<std::string>> write_agents_file(const fs::path& dir, std::string_view name,
                                                       const MillisClock& now_ms) {
    std::lock_guard in_process(agents_file_mutex());
    PV_TRY(pv::ensure_private_dir(dir));
    auto across_processes = PV_TRY(platform::ExclusiveFileLock::acquire(dir / "agents.json.lock"));

    const std::uint64_t now = now_ms();
    const fs::path file = dir / "agents.json";

    model::BusAgents list;
    // A file that cannot be read or does not read counts as empty; the write
    // below replaces it.
    if (auto bytes = pv::read_whole_file(file, kMaxBusAgentsFileBytes); bytes.ok()) {
        if (auto read = model::bus_agents_from_text(*bytes); read.ok()) list = std::move(read).value();
    }

    model::BusAgents kept;
    std::vector<std::string> others;
    for (auto& e : list) {
        std::uint64_t age = e.at_ms <= now ? now - e.at_ms : 0;
        if (age >= kAgentEntryLifetimeMs) continue;
        if (e.name != name) others.push_back(e.name);
        kept.push_back(std::move(e));
    }
    kept.push_back({std::string(name), now});

    PV_TRY(pv::write_file_atomic(file, model::bus_agents_to_text(kept), pv::FileMode::private_file));
    return others;
}

}  // namespace bus
