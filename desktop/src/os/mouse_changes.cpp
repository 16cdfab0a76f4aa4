/*
 * Queues button changes so each frame applies at most one, and clicks quicker than a frame are
 * still seen.
 */
#include "os/mouse_changes.h"

namespace os {

void MouseChanges::changed(int button, bool down, ImVec2 at) {
    if (button < 0 || button >= kButtons) return;
    if (!down) {
        bool held = down_[static_cast<std::size_t>(button)];
        ImVec2 last = seen_;
        for (const Change& c : waiting_) {
            if (c.button == button) held = c.down;
            last = c.at;
        }
        // A release at a new spot first queues a press there, so a drag reaches its end point
        // while the button is still down.
        if (held && (last.x != at.x || last.y != at.y)) waiting_.push_back({button, true, at});
    }
    waiting_.push_back({button, down, at});
}

// Applies one queued change per call and returns true while more are waiting; with none queued it
// records the current state.
bool MouseChanges::apply(ImVec2& pointer, std::array<bool, kButtons>& buttons) {
    if (waiting_.empty()) {
        down_ = buttons;
        seen_ = pointer;
        return false;
    }
    const Change c = waiting_.front();
    waiting_.pop_front();
    down_[static_cast<std::size_t>(c.button)] = c.down;
    pointer = seen_ = c.at;
    buttons = down_;
    return !waiting_.empty();
}

}  // namespace os
