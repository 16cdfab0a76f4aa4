// Values the desktop makes once, on their first use from whichever thread
// asks first (later callers wait for it); every later use gets the same
// value, which never changes, so readers need no lock:
//   - the window icon: the embedded logo as RGBA at 64 x 64;
//   - the sign-in page's inline logo: a PNG data URI at 176 x 176;
//   - the process's start instant on the monotonic clock;
//   - the computer's offset from UTC, in seconds east.
// Catmull-Rom scales the logo down (in place of a Lanczos filter).
//
// Threads: any.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ui/assets/image.h"

namespace app {

inline constexpr int kWindowIconSide = 64;

// The window icon of every desktop window. The program stops with "logo: "
// and the decoder's error when the embedded logo does not decode.
const assets::Image& logo_image();

// The start instant of uptime_seconds(), the debug lines and the other
// times since start (model::start_instant()).
std::chrono::steady_clock::time_point start_instant();

// Seconds east of UTC at the moment of the first use; 0 when the zone does
// not read.
int local_utc_offset();

}  // namespace app

namespace account {

inline constexpr int kCallbackLogoSide = 176;

// "data:image/png;base64," and the base64 of a 176 x 176 PNG of the logo;
// none when it could not be made (not retried).
const std::optional<std::string>& callback_logo_base64();

}  // namespace account
