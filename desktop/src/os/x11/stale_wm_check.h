// A window manager that ended without cleaning up (killed) leaves the root's
// _NET_SUPPORTING_WM_CHECK naming a window that is gone. The window toolkit's
// start reads that window's own property and, when the read fails, leaves its
// X error handler taken, so that its next request for one aborts the program.
// Before the toolkit starts, the stale value is removed on a connection of
// our own; a window manager that starts later sets it again.
//
// Threads: the UI thread, before the window system starts.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace os::x11_stale_wm_check {

// What the check found on the display.
enum class Outcome {
    NoDisplay,  // no X display could be opened
    NoCheck,    // the root names no check window
    Live,       // the check window exists and names itself
    Removed,    // the root named a window without the property: the value was removed
};

// Looks at `display` (empty: $DISPLAY) and removes a stale value, on a
// connection kept open until the object goes: a server whose last client
// leaves resets and refuses connections for a moment, so the toolkit opens
// its own connection first.
class Cleared {
public:
    explicit Cleared(const std::string& display = {});
    ~Cleared();
    Cleared(const Cleared&) = delete;
    Cleared& operator=(const Cleared&) = delete;

    Outcome outcome() const { return outcome_; }

private:
    Display* display_ = nullptr;
    Outcome outcome_ = Outcome::NoDisplay;
};

// The same, closing the connection at once.
Outcome clear(const std::string& display = {});

}  // namespace os::x11_stale_wm_check
