// The X11 window-manager hints of a tool window, set on a toolkit window
// through the toolkit's X connection. Kept apart because Xlib's macros clash
// with other headers' names.
//
// Threads: the UI thread.
#pragma once

struct GLFWwindow;

namespace os::x11_hints {

// Adds _NET_WM_STATE_ABOVE, _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER (asking the window manager when the window is
// shown and one runs, else on the property itself), sets the window type
// to utility, and with `no_focus` an input hint of false and a user time of
// 0 (not focused when mapped).
void make_tool_window(GLFWwindow* window, bool no_focus);

// Whether an EWMH window manager runs on the toolkit's display.
bool window_manager_runs();

// The window's _NET_WM_WINDOW_TYPE, set before it is mapped so that window
// managers and compositors neither frame, shadow, animate nor list it.
enum class WindowType { Tooltip, PopupMenu };
void set_window_type(GLFWwindow* window, WindowType type);

}  // namespace os::x11_hints
