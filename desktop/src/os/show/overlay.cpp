/*
 * Reports a Clicked event for a run and capture, ignoring whether the channel accepted it.
 */
#include "os/show/overlay.h"

namespace show_overlay {

void post_overlay_message(const PostOverlayMessage& post, std::string_view run_id,
                          std::string_view capture_id) {
    (void)post(OverlayMessage{std::string(run_id), std::string(capture_id), OverlayEvent::Clicked});
}

}  // namespace show_overlay
