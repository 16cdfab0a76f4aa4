// The mouse buttons' presses and releases of one window, in order, each
// with where the pointer was when it came. The toolkit's backend reads the
// pointer and the buttons once a frame; when a press, its release and a move
// elsewhere all arrive between two frames (a quick click on a busy machine,
// or one program's input sent right after another's), the release was seen
// where the pointer had gone and the click was lost. A frame takes at most
// one change from here, so every press and release is seen in its place.
//
// Threads: the UI thread (the window system's callbacks and the frames).
#pragma once

#include <imgui.h>

#include <array>
#include <deque>

namespace os {

class MouseChanges {
public:
    static constexpr int kButtons = 5;

    // The pointer moved to `at` (window coordinates).
    void moved(ImVec2 at) { pointer_ = at; }
    // The pointer as last seen moving; false before any move.
    bool pointer_known() const { return pointer_.x > -1e30f; }
    ImVec2 pointer() const { return pointer_; }

    // A button went down or up with the pointer at `at`. A release away
    // from where the frames last saw the button held is seen held there
    // first, for a frame: a quick drag stays a drag.
    void changed(int button, bool down, ImVec2 at);

    // At the start of a frame, after the backend set `pointer` and `buttons`
    // from the window's state now: when changes wait, the oldest one decides
    // the frame's pointer and buttons. True while more changes wait (the
    // caller runs another frame soon).
    bool apply(ImVec2& pointer, std::array<bool, kButtons>& buttons);

private:
    struct Change {
        int button;
        bool down;
        ImVec2 at;
    };
    ImVec2 pointer_{-1e38f, -1e38f};
    std::deque<Change> waiting_;
    std::array<bool, kButtons> down_{};  // the buttons as the frames have seen them
    ImVec2 seen_{-1e38f, -1e38f};        // the pointer the last frame saw
};

}  // namespace os
