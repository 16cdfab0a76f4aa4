#include "os/show/overlay_window.h"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cmath>

#include "os/window_style.h"
#include "os/x11/errors.h"
#include "os/x11/shape.h"

// GLFW's X11 access, declared here: its own native header needs the XRandR
// development headers, which these calls do not.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace os {

namespace {

// Whether the window already has the tool window's type (set by the styling).
bool styled(Display* d, Window w) {
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, type, 0, 8, False, XA_ATOM, &actual, &format, &items, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32)
            for (unsigned long i = 0; i < items; ++i)
                if (reinterpret_cast<const long*>(data)[i] == static_cast<long>(utility)) found = true;
        XFree(data);
    }
    return found;
}

int rounded(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

bool place_overlay_window(const WindowSystem& system, std::string_view title, const DisplayRect& rect) {
    GLFWwindow* window = find_own_window(system, title);
    Display* d = glfwGetX11Display();
    if (window == nullptr || d == nullptr) return false;
    const Window w = glfwGetX11Window(window);
    if (w == 0) return false;
    x11_errors::Trap trap(d);
    if (!styled(d, w)) {
        style_tool_window(system, title, false);
        int event_base = 0, error_base = 0;
        if (XShapeQueryExtension(d, &event_base, &error_base)) {
            XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            // Without a compositing manager the transparent window would show
            // black over the whole display: nothing of it shows until the
            // painter cuts its shape to the ring.
            if (!x11_shape::compositor_runs())
                XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        }
    }
    const int left = rounded(rect.x), top = rounded(rect.y);
    const int width = rounded(rect.x + rect.width) - left, height = rounded(rect.y + rect.height) - top;
    if (width <= 0 || height <= 0) return false;
    int x = 0, y = 0, cw = 0, ch = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &cw, &ch);
    const bool visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0;
    if (!visible) glfwShowWindow(window);
    if (x != left || y != top || cw != width || ch != height) {
        glfwSetWindowSize(window, width, height);
        glfwSetWindowPos(window, left, top);
    }
    // Raised every time: without a window manager nothing else keeps it over
    // a window raised since.
    XRaiseWindow(d, w);
    if (trap.failed()) return false;
    if (visible && x == left && y == top && cw == width && ch == height) return true;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &cw, &ch);
    return x == left && y == top && cw == width && ch == height;
}

bool hide_window_by_title(const WindowSystem& system, std::string_view title) {
    GLFWwindow* window = find_own_window(system, title);
    if (window == nullptr) return false;
    glfwHideWindow(window);
    return true;
}

}  // namespace os
