// What the Ask view keeps between frames beside the UI state, never saved:
// the thumbnails of the pictures it shows, the input's focus memo and its
// paste latch, and whether files are held over the window.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>

#include "ui/components/thumbnail.h"

namespace ui {

struct AskMemory {
    components::Thumbnails thumbnails;  // the question pictures and the attachments
    bool focus_asked = false;           // the input asked for the keyboard focus ...
    std::uint64_t focus_seen = 0;       // ... at this value of compose_focus
    bool paste_latch = false;           // Ctrl+V is held and was handled once
    bool input_focused = false;         // the input had the keyboard in the last frame
    // Files are held over the window: set each frame by the window layer
    // that follows the drags (the panel's), and by scenes.
    bool files_hovering = false;
};

}  // namespace ui
