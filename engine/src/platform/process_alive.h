// Whether a process still runs, by its id alone.
#pragma once

#include <cstdint>

namespace platform {

// True while process `pid` exists and is neither a zombie nor dead; false for
// 0 and for ids no process can have. Where the start time is known, compare
// it too (pv::process_alive(pid, start)): an id alone may have gone to
// another program.
bool process_alive(std::uint32_t pid);

}  // namespace platform
