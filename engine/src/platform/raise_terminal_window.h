// Brings the window of the terminal that shows a process to the front (the
// focus request).
//
// Threads: safe from any thread; the call talks to the X display on the
// calling thread and returns once the display has taken the requests.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/proc_reader.h"

namespace platform {

// Finds the top-level window that process `pid` shows, or else the nearest of
// its ancestors shows (the terminal emulator that hosts its shell), and raises
// it (see platform::raise_window_of_pids: a minimized window is restored, a
// dialog never chosen, the frontmost of one program's windows wins). Fails
// with "couldn't find the terminal's window" when no such window exists or no
// X display can be reached.
pv::Status raise_terminal_window(std::uint32_t pid);

// The same on the X display `display` (empty: $DISPLAY), with the ancestors
// read through `reader`.
pv::Status raise_terminal_window(std::uint32_t pid, const std::string& display, ProcReader& reader);

}  // namespace platform
