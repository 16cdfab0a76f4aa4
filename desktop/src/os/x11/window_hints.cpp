#include "os/x11/window_hints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

// GLFW's X11 access, declared here: its own native header needs the XRandR
// development headers, which these calls do not.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace os::x11_hints {

namespace {

constexpr long kStateAdd = 1;      // _NET_WM_STATE_ADD
constexpr long kSourceClient = 1;  // a request from an ordinary client

// The window a property of `owner` names (a 32-bit WINDOW), or 0.
Window window_property(Display* d, Window owner, Atom prop) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = 0;
    if (XGetWindowProperty(d, owner, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32 && count == 1)
        out = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data != nullptr) XFree(data);
    return out;
}

// Whether an EWMH window manager runs: the root's _NET_SUPPORTING_WM_CHECK
// names a window that names itself. The check window, a child of the root,
// is looked for among the root's children first, so a stale id left by a
// manager that is gone is never read (that would be an X error).
bool manager_runs(Display* d, Window root) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Window child = window_property(d, root, check);
    if (child == 0) return false;
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &root_back, &parent, &children, &n) == 0) return false;
    bool found = children != nullptr && std::find(children, children + n, child) != children + n;
    if (children != nullptr) XFree(children);
    return found && window_property(d, child, check) == child;
}

std::vector<Atom> states_of(Display* d, Window w, Atom state) {
    std::vector<Atom> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
        auto* atoms = reinterpret_cast<unsigned long*>(data);
        out.assign(atoms, atoms + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

void ask_manager(Display* d, Window root, Window w, Atom state, Atom first, Atom second) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = kStateAdd;
    e.xclient.data.l[1] = static_cast<long>(first);
    e.xclient.data.l[2] = static_cast<long>(second);
    e.xclient.data.l[3] = kSourceClient;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace

void offer_no_resize(GLFWwindow* window) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    if (d == nullptr || w == 0) return;
    // The Motif hints' layout: flags, functions, decorations, input mode, status.
    // Only the functions are given: the frame stays the manager's choice.
    constexpr unsigned long kFunctions = 1UL << 0;
    constexpr unsigned long kMove = 1UL << 2, kMinimize = 1UL << 3, kClose = 1UL << 5;
    unsigned long hints[5] = {kFunctions, kMove | kMinimize | kClose, 0, 0, 0};
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(d);
}

bool window_manager_runs() {
    Display* d = glfwGetX11Display();
    return d != nullptr && manager_runs(d, DefaultRootWindow(d));
}

void set_window_type(GLFWwindow* window, WindowType type) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    if (d == nullptr || w == 0) return;
    const char* name =
        type == WindowType::Tooltip ? "_NET_WM_WINDOW_TYPE_TOOLTIP" : "_NET_WM_WINDOW_TYPE_POPUP_MENU";
    Atom atom = XInternAtom(d, name, False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
    XFlush(d);
}

void make_tool_window(GLFWwindow* window, bool no_focus) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    if (d == nullptr || w == 0) return;
    const Window root = DefaultRootWindow(d);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    const Atom skip_taskbar = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skip_pager = XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False);

    XWindowAttributes attrs{};
    const bool shown = XGetWindowAttributes(d, w, &attrs) != 0 && attrs.map_state != IsUnmapped;
    if (shown && manager_runs(d, root)) {
        // The manager owns the property of a shown window: ask it.
        ask_manager(d, root, w, state, above, skip_taskbar);
        ask_manager(d, root, w, state, skip_pager, None);
    } else {
        std::vector<Atom> states = states_of(d, w, state);
        for (Atom a : {above, skip_taskbar, skip_pager})
            if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
    }

    Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&utility), 1);

    if (no_focus) {
        XWMHints* hints = XGetWMHints(d, w);
        XWMHints fresh{};
        XWMHints* h = hints != nullptr ? hints : &fresh;
        h->flags |= InputHint;
        h->input = False;
        XSetWMHints(d, w, h);
        if (hints != nullptr) XFree(hints);
        unsigned long never = 0;
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&never), 1);
    }
    XFlush(d);
}

}  // namespace os::x11_hints
