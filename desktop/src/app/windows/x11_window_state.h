// The window states GLFW has no hint for, set on the X window before it is
// mapped: no taskbar entry (_NET_WM_STATE_SKIP_TASKBAR) and always on top
// (_NET_WM_STATE_ABOVE). Kept apart because Xlib's macros clash with our names.
#pragma once

struct GLFWwindow;

namespace app {

void set_x11_window_state(GLFWwindow* window, bool skip_taskbar, bool above);

// Makes the window let every click through to what lies under it (an empty
// X11 input shape); false when the display has no shape extension.
bool set_click_through(GLFWwindow* window);

}  // namespace app
