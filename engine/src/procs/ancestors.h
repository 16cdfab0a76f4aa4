// The short ancestor list of one process, for one-off callers (hook events,
// the checks before typing into a terminal).
#pragma once

#include <cstdint>
#include <vector>

#include "procs/proc_reader.h"

namespace procs {

// Up to 8 ancestors of `pid`, nearest first, without the pid itself, along
// valid parents (see set_valid_parents) of a fresh listing. The walk stops at
// a pid of 4 or less and at a pid already listed. Empty when the pid is not
// running.
std::vector<std::uint32_t> ancestor_pids(std::uint32_t pid);
std::vector<std::uint32_t> ancestor_pids(ProcReader& reader, std::uint32_t pid);

}  // namespace procs
