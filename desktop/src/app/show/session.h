// The Show me overlay session: on a thread of its own and an X connection of
// its own it pictures one display for the engine, then watches the desktop
// while the App points at the target: a left or right click inside the ring
// (reason 0), a change of the other programs' windows (reason 1), or a
// display that can no longer be observed (reason 2) ends it with one
// outcome; a passed deadline or the App's stop flag ends it silently.
//
// Threads: the session's own thread and its reduced-motion watcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/app.h"

namespace app::overlay {

struct SessionOptions {
    std::string display;                            // the X display; empty: $DISPLAY
    std::chrono::milliseconds snapshot_every{125};  // the window list is read at most this often
    std::chrono::milliseconds pass{8};              // the watch loop's sleep
};

// Runs one session to its end on the calling thread.
void run_session(OverlayRequest request, WorkerSender sender, const SessionOptions& options = {});

// Starts run_session on a detached thread (the App's spawn_overlay_session).
void spawn_session(OverlayRequest request, WorkerSender sender);

}  // namespace app::overlay
