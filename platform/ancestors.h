// The short ancestor list of one process, for one-off callers (hook events,
// the checks before typing into a terminal).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/proc_reader.h"

namespace platform {

// Up to 8 ancestors of `pid`, nearest first, without the pid itself, read one
// process at a time along the parents that set_valid_parents would keep (a
// parent that started after its child is none). The walk stops at a pid of 4
// or less (init included), at a pid already listed and at a process that is
// gone. Empty when the pid is not running.
std::vector<std::uint32_t> ancestor_pids(std::uint32_t pid);
std::vector<std::uint32_t> ancestor_pids(ProcReader& reader, std::uint32_t pid);

}  // namespace platform
