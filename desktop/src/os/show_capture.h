// The Show me overlay session's capture of the display it points on, as it
// reaches the UI thread. The overlay session fills it in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os {

// The UI thread's hold on a running overlay session: setting the flag stops
// the session.
struct OverlayLink {
    std::shared_ptr<std::atomic<bool>> stop;
};

// A rectangle of the desktop in pixels.
struct DisplayRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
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
