#include "os/x11/stale_wm_check.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "os/x11/errors.h"

namespace os::x11_stale_wm_check {

namespace {

// The window a WINDOW property of `owner` names, read as the toolkit reads it;
// 0 when there is none or the read fails (`owner` gone).
Window named_window(Display* d, Window owner, Atom prop) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = 0;
    x11_errors::Trap trap(d);
    const int status =
        XGetWindowProperty(d, owner, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    if (!trap.failed() && status == Success && data != nullptr && format == 32 && count >= 1)
        out = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data != nullptr) XFree(data);
    return out;
}

}  // namespace

Cleared::Cleared(const std::string& display) {
    display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (display_ == nullptr) return;
    Display* d = display_;
    const Window root = DefaultRootWindow(d);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    outcome_ = Outcome::NoCheck;
    // Held still while looked at: a manager that starts meanwhile sets the
    // value after the grab, never between the look and the removal.
    XGrabServer(d);
    if (const Window child = named_window(d, root, check); child != 0) {
        if (named_window(d, child, check) != 0) {
            outcome_ = Outcome::Live;
        } else {
            x11_errors::Trap trap(d);
            XDeleteProperty(d, root, check);
            outcome_ = Outcome::Removed;
        }
    }
    XUngrabServer(d);
    XSync(d, False);
}

Cleared::~Cleared() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

Outcome clear(const std::string& display) { return Cleared(display).outcome(); }

}  // namespace os::x11_stale_wm_check
