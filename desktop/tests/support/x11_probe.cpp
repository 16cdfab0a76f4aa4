#include "support/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

namespace desktop_test {
namespace {

// The process a window says it belongs to (_NET_WM_PID); -1 when it says none.
long window_pid(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

std::optional<Window> find(Display* d, Window w, const std::string& title, long pid, int depth) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        bool same = title == name;
        XFree(name);
        if (same && (pid < 0 || window_pid(d, w) == pid)) return w;
    }
    if (depth == 0) return std::nullopt;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find(d, children[i], title, pid, depth - 1);
    if (children != nullptr) XFree(children);
    return found;
}

// One connection to the display for every probe of this process: tests poll
// for windows every few milliseconds, and a fresh connection per poll fills a
// busy X server's queue of waiting connections until the program under test
// cannot connect at all. Errors about windows that went away between two
// requests are ignored instead of ending the process.
Display* probe_display() {
    static Display* display = nullptr;
    static std::string name;
    const char* env = std::getenv("DISPLAY");
    std::string now = env != nullptr ? env : "";
    if (display != nullptr && now != name) {
        XCloseDisplay(display);
        display = nullptr;
    }
    if (display == nullptr) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(nullptr);
        name = now;
    }
    return display;
}

}  // namespace

std::optional<X11Screen> x11_screen() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    X11Screen s{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    XCloseDisplay(d);
    return s;
}

std::optional<X11Window> find_x11_window(const std::string& title, long pid) {
    Display* d = probe_display();
    if (d == nullptr) return std::nullopt;
    std::optional<X11Window> out;
    if (auto w = find(d, DefaultRootWindow(d), title, pid, 3)) {
        X11Window info;
        XWindowAttributes attrs;
        XGetWindowAttributes(d, *w, &attrs);
        Window child;
        XTranslateCoordinates(d, *w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
        info.width = attrs.width;
        info.height = attrs.height;
        info.mapped = attrs.map_state == IsViewable;
        XClassHint hint;
        if (XGetClassHint(d, *w, &hint) != 0) {
            info.class_name = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, *w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(d, atoms[i]);
                info.states.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        out = info;
    }
    return out;
}

}  // namespace desktop_test
