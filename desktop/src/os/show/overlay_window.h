// The Show me overlay window on X11: a window of this program, found by its
// title, made a tool window that never takes the focus or a click, kept on
// top and exactly over a rectangle of the screen.
//
// Threads: the UI thread (the window toolkit's own X connection).
#pragma once

#include <string_view>

#include "os/show/capture.h"
#include "os/window_system.h"

namespace os {

// Places the window titled `title` over `rect` (screen pixels, each edge
// rounded to the nearest pixel): styled as a tool window without activation
// whose input shape is empty (every click goes through) and, while no
// compositing manager runs, whose bounding shape is empty too (the painter
// cuts it to what it draws), then shown, raised, moved and sized. True when
// it is shown exactly there; false when no such window exists or the window
// system refused.
bool place_overlay_window(const WindowSystem& system, std::string_view title, const DisplayRect& rect);

// Hides the window titled `title`; false when there is none.
bool hide_window_by_title(const WindowSystem& system, std::string_view title);

}  // namespace os
