// The Show me overlay's report to the UI thread.
//
// Threads: posted from the overlay session's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace show_overlay {

// What the overlay saw.
enum class OverlayEvent : std::uint8_t {
    Clicked = 0,   // the user clicked the marked place
    Changed,       // the display or window layout changed under the marker
    PointingLost,  // on-screen pointing can no longer be shown
};

struct OverlayMessage {
    std::string run_id;      // the Show me run
    std::string capture_id;  // the capture the overlay points on
    OverlayEvent event = OverlayEvent::Clicked;
};

// Posts to the UI thread's channel; false when the channel is closed.
using PostOverlayMessage = std::function<bool(OverlayMessage&&)>;

// Reports that the user clicked the marked place. A closed channel drops the
// message; nothing is returned.
void post_overlay_message(const PostOverlayMessage& post, std::string_view run_id,
                          std::string_view capture_id);

}  // namespace show_overlay
