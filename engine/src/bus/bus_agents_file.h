// The launcher's record of the agents it set up on the maker's bus:
// bus/agents.json in the support folder (see model/bus_agents.h for its text).
//
// Threads: any. One process-wide lock (a mutex, and flock on
// bus/agents.json.lock for other engine processes) covers each whole
// read-change-write, so two launches never interleave.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace bus {

// Entries this old or older are dropped on the next write.
inline constexpr std::uint64_t kAgentEntryLifetimeMs = 86'400'000;  // 24 hours

// The wall clock in milliseconds since the epoch (0 before 1970).
using MillisClock = std::function<std::uint64_t()>;

// The bus folder of the support folder.
std::filesystem::path bus_dir();

// Records `name` in the list, under the lock:
//   1. takes the time from `now_ms`;
//   2. reads agents.json; a missing, unreadable or broken file counts as empty;
//   3. keeps the entries younger than 24 hours (a time in the future is age 0);
//   4. appends `name` with the time, creates the folder (0700) when missing and
//      writes the whole list back atomically;
//   5. gives the names of the entries kept in step 3 other than `name`, in
//      list order.
// Fails, with nothing written, when the folder, the lock or the write fails.
pv::Result<std::vector<std::string>> write_agents_file(std::string_view name);
pv::Result<std::vector<std::string>> write_agents_file(const std::filesystem::path& dir,
                                                       std::string_view name, const MillisClock& now_ms);

}  // namespace bus
