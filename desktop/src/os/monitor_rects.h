// The monitors' rectangles for the threads other than the UI thread (which
// has the window toolkit's monitors): read from the X server on a connection
// of their own, the primary monitor first, each either whole or limited to
// the desktop's work area.
//
// Threads: any thread.
#pragma once

#include <vector>

#include "common/folders.h"
#include "os/screen_capture.h"

namespace os {

enum class MonitorArea { Full, Work };

// One rectangle per monitor; the whole screen when the server lists no
// monitors; none without an X display. (In a Wayland session the X server
// of the X programs still knows the monitors.)
std::vector<DisplayBounds> monitor_rects(MonitorArea area);

// The same on the display that `env` names (DISPLAY).
std::vector<DisplayBounds> monitor_rects(MonitorArea area, const pv::EnvLookup& env);

}  // namespace os
