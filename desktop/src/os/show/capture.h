// The Show me overlay session's capture of the display it points on, as it
// reaches the UI thread. The overlay session fills it in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace os {

// A rectangle of the desktop in pixels.
struct DisplayRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const DisplayRect&) const = default;
};

// The place the overlay points at, as the overlay session judges the user's
// clicks against it.
struct SharedTarget {
    std::string title;                               // the overlay window's
    float left = 0, top = 0, right = 0, bottom = 0;  // the target, screen pixels
    double expires_ms = 0;                           // milliseconds since the Unix epoch
    DisplayRect display;                             // the display the ring is drawn for
    float scale = 1;                                 // and its scale
};

// The target the UI thread publishes to the overlay session: replaced whole
// under the lock, copied out under it.
struct TargetSlot {
    std::mutex lock;
    std::optional<SharedTarget> value;
};

// What the UI thread and a running overlay session share: setting `stop`
// ends the session (and its reduced-motion watcher); `target` is the place
// the ring is drawn at (none before the engine located the control);
// `reduced_motion` is true while the desktop asks for no animation (or it
// cannot be read).
struct OverlayLink {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TargetSlot> target = std::make_shared<TargetSlot>();
    std::shared_ptr<std::atomic<bool>> reduced_motion = std::make_shared<std::atomic<bool>>(true);
};

struct ShowCapture {
    std::vector<std::uint8_t> png;       // the encoded picture sent to the engine (JPEG)
    std::vector<std::uint8_t> rgba;      // the same picture, row by row, 4 bytes a pixel
    std::optional<std::string> note;     // why on-screen pointing is not available, when it is not
    std::uint32_t width = 0;             // in pixels
    std::uint32_t height = 0;            // in pixels
    std::optional<OverlayLink> overlay;  // present while the session watches clicks
    DisplayRect display;                 // the captured display
    float scale = 1;                     // its scale factor
    bool reduced_motion = false;         // the system asks for reduced motion
    bool stable = false;                 // the window layout was the same before and after
};

}  // namespace os
