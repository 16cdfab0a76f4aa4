// The program's own windows found by their title, and the look the desktop
// gives them on X11: borderless (no frame from the window manager), or a
// floating tool window (always on top, in no taskbar or pager, a utility
// window) that takes the focus only when the caller wants it. Rounded
// corners and border colours have no X11 counterpart.
//
// Threads: the UI thread (the window toolkit's own X connection).
#pragma once

#include <cstddef>
#include <string_view>

#include "os/window_system.h"

struct GLFWwindow;

namespace os {

// The longest title a window is found by, in UTF-16 units.
inline constexpr std::size_t kLongestFoundTitle = 256;

// The first window, in the order they were opened, of the program's own open
// windows whose title is exactly `title`; null when there is none or the
// title is longer than kLongestFoundTitle.
GLFWwindow* find_own_window(const WindowSystem& system, std::string_view title);

// Removes the frame of the window titled `title`; false when not found.
bool style_borderless_window(const WindowSystem& system, std::string_view title);

// Makes the window titled `title` a frameless tool window: above the
// others (_NET_WM_STATE_ABOVE), out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER), of the utility
// type. Without `activate` it also never takes the focus by being shown or
// by the window manager (an input hint of false); a later call with
// `activate` leaves that in place. False when not found.
bool style_tool_window(const WindowSystem& system, std::string_view title, bool activate);

}  // namespace os
