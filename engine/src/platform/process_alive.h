// Whether a process still runs, by its id alone.
#pragma once

#include <cstdint>

namespace platform {

// The largest process id this system hands out (from the kernel's pid_max).
std::uint32_t largest_pid();

// True while process `pid` exists and is neither a zombie nor dead. Only ids
// from 1 to largest_pid() are looked at: 0 and ids past it (which would wrap
// to a process group or to every process in a signal probe) are false. Where
// the start time is known, compare it too (pv::process_alive(pid, start)):
// an id alone may have gone to another program.
bool process_alive(std::uint32_t pid);

}  // namespace platform
