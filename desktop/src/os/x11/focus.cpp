/*
 * Reaches the toolkit's X window behind a GLFW window and checks it, focuses it or grabs input for
 * it. Each call that touches a window opens an error Trap first and reads trap.failed at the end,
 * so an error on a vanished window becomes a false return. request_focus picks between an EWMH
 * activation message and a direct focus change by asking whether a window manager runs.
 */
#include "os/x11/focus.h"

#include <X11/Xlib.h>

#include "os/x11/errors.h"
#include "os/x11/window_hints.h"

// GLFW's X11 access, declared here: its own native header needs the XRandR
// development headers, which these calls do not.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace os::x11_focus {

namespace {

// _NET_ACTIVE_WINDOW source indication "pager": the user's own action (the
// click that opened the window), not a program stealing the focus.
constexpr long kSourceUser = 2;

// Opens no Trap of its own: callers hold one, so a failed attribute read only sets the trap's
// flag.
bool viewable(Display* d, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) != 0 && attrs.map_state == IsViewable;
}

}  // namespace

bool viewable(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0) return false;
    x11_errors::Trap trap(d);
    // failed() syncs, so a window destroyed before the query counts as not viewable even if the
    // reply was already taken.
    return viewable(d, w) && !trap.failed();
}

bool exists(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0) return false;
    x11_errors::Trap trap(d);
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) != 0 && !trap.failed();
}

bool request_focus(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0) return false;
    x11_errors::Trap trap(d);
    // Checked under the same trap: an unmapped window cannot take the focus.
    if (!viewable(d, w)) return false;
    if (x11_hints::window_manager_runs()) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = kSourceUser;
        e.xclient.data.l[1] = CurrentTime;
        // Sent to the root with substructure masks so the window manager, which redirects the
        // root's substructure, receives the request.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // RevertToParent: should the window become unviewable, the focus goes to its parent.
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    return !trap.failed();
}

bool hold_input(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = window != nullptr ? glfwGetX11Window(window) : 0;
    if (d == nullptr || w == 0) return false;
    x11_errors::Trap trap(d);
    const unsigned int mask =
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    // owner_events True keeps pointer events on the program's own windows reported as usual, and
    // all others go to w; no confine window or cursor is given.
    if (XGrabPointer(d, w, True, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return false;
    // owner_events False: every key event is reported to w.
    if (XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) return false;
    return !trap.failed();
}

void release_input() {
    Display* d = glfwGetX11Display();
    if (d == nullptr) return;
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    // Flushed so the ungrabs reach the server now instead of waiting for the toolkit's next
    // request.
    XFlush(d);
}

}  // namespace os::x11_focus
