// Pictures of one whole display: a new session's screenshot (a PNG file),
// Point & Ask's region selection (kept in memory) and Show me (scaled and
// JPEG-encoded). The display is the one under the pointer, except for Show
// me, which names it. On X11 the capture reads the root window on a
// connection of its own.
//
// Threads: any thread (captures run on worker threads).
#pragma once

#include <filesystem>

#include "common/result.h"
#include "os/captured_picture.h"
#include "os/show_capture.h"

namespace os {

// A display's rectangle in desktop pixels.
struct DisplayBounds {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// A capture with the display it shows.
struct DisplayCapture {
    CapturedPicture picture;
    DisplayBounds display;
};

// A capture shared read-only between the worker and the UI thread.
struct SharedCapture {
    SharedPicture picture;
    DisplayBounds display;
};

// The display rectangle as RGBA pixels (alpha 255). Failures: "the display
// has no size", "The display is too large to capture safely", "Linux couldn't
// capture the screen", "no display found".
pv::Result<CapturedPicture> capture_display(const DisplayBounds& display);

// The display nearest the pointer, captured whole.
pv::Result<DisplayCapture> display_under_pointer();

// The same, shared (Point & Ask's region capture).
pv::Result<SharedCapture> capture_screen_shared();

// The display under the pointer saved as a new PNG in the local product
// folder's "screenshots"; gives its path. Also fails with "screenshot must be
// a PNG under 20 MB".
pv::Result<std::filesystem::path> save_screenshot();

}  // namespace os
