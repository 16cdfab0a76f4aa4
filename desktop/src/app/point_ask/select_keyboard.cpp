/*
 * Focuses the Select window and grabs the X keyboard for it on the display GLFW already opened,
 * and later releases that grab; each call flushes so its requests go out at once.
 */
#include "app/point_ask/select_keyboard.h"

#include <X11/Xlib.h>

// GLFW's X11 access, declared here as in x11_window_state.cpp.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace app {

bool take_select_keyboard(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    Window xid = glfwGetX11Window(window);
    if (display == nullptr || xid == 0) return false;
    XWindowAttributes attributes{};
    // A window that is not yet viewable cannot take the focus or a grab, so the caller is told to
    // retry.
    if (XGetWindowAttributes(display, xid, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XSetInputFocus(display, xid, RevertToParent, CurrentTime);
    const int grabbed = XGrabKeyboard(display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
    return grabbed == GrabSuccess;
}

void release_select_keyboard() {
    Display* display = glfwGetX11Display();
    if (display == nullptr) return;
    XUngrabKeyboard(display, CurrentTime);
    XFlush(display);
}

}  // namespace app
