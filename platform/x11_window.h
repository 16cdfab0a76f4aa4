// Top-level windows on the X display, found by the process that shows them
// (the _NET_WM_PID their clients set) and brought to the front.
//
// Threads: any thread may call these; calls are served one at a time, each on
// a connection of its own that is closed before it returns. While a call runs,
// X errors on that connection are taken as "no such window" rather than
// ending the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"

namespace platform {

// One window that passed the search.
struct FoundWindow {
    std::uint64_t window = 0;  // the client window's id
    std::uint32_t pid = 0;     // the pid it carries (_NET_WM_PID)
};

// Opens `display` (empty: $DISPLAY) and looks, for each of `pids` in order,
// for a top-level client window that carries that pid; the first pid with
// one wins, and among its windows the frontmost. A window passes when it is
// shown or minimized (WM_STATE Normal or Iconic; without a window manager,
// mapped), is not a dialog owned by another window (WM_TRANSIENT_FOR), and was
// not made on another machine (WM_CLIENT_MACHINE). Behind a window manager's
// frame, the client inside it counts.
//
// The window found is brought to the front: a _NET_ACTIVE_WINDOW request to
// the window manager (as a user's direct action), and XMapRaised, which also
// restores a minimized one; with no window manager running, it also gets the
// input focus. Gives none when no window passes, and the error
// "cannot open the X display" when there is no display to talk to.
pv::Result<std::optional<FoundWindow>> raise_window_of_pids(const std::string& display,
                                                            std::span<const std::uint32_t> pids);

}  // namespace platform
