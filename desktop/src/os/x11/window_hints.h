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

// A framed window of a fixed size: the window manager offers moving,
// minimising and closing it, never resizing or maximising (_MOTIF_WM_HINTS;
// the size hints say the same through a minimum equal to the maximum).
// Set before the window is mapped.
void offer_no_resize(GLFWwindow* window);

// Whether an EWMH window manager runs on the toolkit's display.
bool window_manager_runs();

// The window's _NET_WM_WINDOW_TYPE, set before it is mapped so that window
// managers and compositors neither frame, shadow, animate nor list it.
enum class WindowType { Tooltip, PopupMenu };
void set_window_type(GLFWwindow* window, WindowType type);

}  // namespace os::x11_hints
