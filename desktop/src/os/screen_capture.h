// Pictures of one whole display: a new session's screenshot (a PNG file),
// Point & Ask's region selection (kept in memory) and Show me (scaled and
// JPEG-encoded). The display is the one under the pointer, except for Show
// me, which names it. On X11 the capture reads the root window on a
// connection of its own. In a Wayland session the root window does not show
// the other programs, so capture fails there rather than give a wrong picture.
//
// Threads: any thread (captures run on worker threads).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/folders.h"
#include "common/result.h"
#include "os/captured_picture.h"
#include "os/show/capture.h"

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

// The same with the variables `env` gives: DISPLAY names the X display,
// XDG_SESSION_TYPE and WAYLAND_DISPLAY tell a Wayland session, and the
// screenshots folder is under local_data_dir(env).
pv::Result<CapturedPicture> capture_display(const DisplayBounds& display, const pv::EnvLookup& env);
pv::Result<DisplayCapture> display_under_pointer(const pv::EnvLookup& env);
pv::Result<std::filesystem::path> save_screenshot(const pv::EnvLookup& env);

// The largest size that fits into 1600 x 1600 keeping the aspect ratio
// (smaller pictures grow), each side rounded and at least 1.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize show_picture_size(std::uint32_t width, std::uint32_t height);

// The flat colour that stands in the picture where this program's windows are.
inline constexpr std::uint8_t kLeftOutGrey = 32;

// Paints each window's rectangle (desktop pixels, clipped to the picture of
// `display`) in kLeftOutGrey, so that nothing of Pyrvane's own windows goes
// out with the picture; every other pixel stays as it was.
void leave_out_windows(CapturedPicture& picture, const DisplayRect& display,
                       std::span<const DisplayRect> windows);

// Show me's picture of a capture: scaled to show_picture_size with a triangle
// filter, JPEG at quality 80 (at most 2,500,000 bytes), the scaled pixels
// beside it; `display` and `scale` are kept as given. Failures: "The display
// is too large to capture safely", "The screen picture is too large", the
// encoder's own message.
pv::Result<ShowCapture> prepare_show_capture(const CapturedPicture& picture, const DisplayRect& display,
                                             float scale);

}  // namespace os
