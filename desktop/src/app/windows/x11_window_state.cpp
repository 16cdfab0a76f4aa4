/*
 * Sets the X11 window properties GLFW has no hints for, working on the raw X display and window id
 * that GLFW hands out. Both calls stop early when there is no X display or the window has no X id.
 * set_x11_window_state then does nothing, and set_click_through reports false.
 */
#include "app/windows/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

// GLFW's X11 access, declared here: its own native header needs the XRandR
// development headers, which these two calls do not.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace app {

void set_x11_window_state(GLFWwindow* window, bool skip_taskbar, bool above) {
    Display* display = glfwGetX11Display();
    Window xid = glfwGetX11Window(window);
    if (display == nullptr || xid == 0) return;
    // The list replaces _NET_WM_STATE wholesale, so any state already on the window is dropped;
    // with both flags false the property is set to zero atoms.
    std::vector<Atom> states;
    if (skip_taskbar) states.push_back(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    if (above) states.push_back(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

bool set_click_through(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    Window xid = glfwGetX11Window(window);
    if (display == nullptr || xid == 0) return false;
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(display, &event_base, &error_base)) return false;
    // Zero rectangles with ShapeSet make the input region empty, so no pointer event lands on this
    // window; the flush sends the request without waiting for later Xlib traffic.
    XShapeCombineRectangles(display, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
    return true;
}

}  // namespace app
