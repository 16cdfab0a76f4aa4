#include "os/mouse_changes.h"

namespace os {

void MouseChanges::changed(int button, bool down, ImVec2 at) {
    if (button < 0 || button >= kButtons) return;
    waiting_.push_back({button, down, at});
}

bool MouseChanges::apply(ImVec2& pointer, std::array<bool, kButtons>& buttons) {
    if (waiting_.empty()) {
        down_ = buttons;
        return false;
    }
    const Change c = waiting_.front();
    waiting_.pop_front();
    down_[static_cast<std::size_t>(c.button)] = c.down;
    pointer = c.at;
    buttons = down_;
    return !waiting_.empty();
}

}  // namespace os
