/*
 * A process-wide Xlib error handler counts stray errors, and a Trap swaps in one that flags errors
 * on its own display and passes every other error to the handler it replaced. The file-scope
 * globals carry the open scope's state between Trap and the handlers.
 */
#include "os/x11/errors.h"

#include <X11/Xlib.h>

#include <atomic>

namespace os::x11_errors {

namespace {

Display* g_watched = nullptr;  // the connection of the scope in progress
bool g_failed = false;
XErrorHandler g_previous = nullptr;
// Relaxed: only a count is read, and nothing is ordered against it.
std::atomic<std::uint64_t> g_stray{0};

int on_stray(Display*, XErrorEvent*) {
    g_stray.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int on_error(Display* d, XErrorEvent* e) {
    if (d == g_watched) {
        g_failed = true;
        return 0;
    }
    return g_previous != nullptr ? g_previous(d, e) : 0;
}

}  // namespace

void keep_errors_harmless() {
    // XSetErrorHandler returns the handler it replaced, so seeing on_error here means a Trap is
    // open.
    const XErrorHandler was = XSetErrorHandler(on_stray);
    if (was == on_error) {
        // A scope is open: it keeps catching and hands on to the counter.
        XSetErrorHandler(on_error);
        g_previous = on_stray;
    }
}

std::uint64_t stray_errors() { return g_stray.load(std::memory_order_relaxed); }

Trap::Trap(Display* display) : display_(display) {
    // Syncing first sends errors of earlier requests to the old handler, not to this scope.
    XSync(display_, False);
    g_watched = display_;
    g_failed = false;
    g_previous = XSetErrorHandler(on_error);
    previous_ = reinterpret_cast<int (*)(Display*, void*)>(g_previous);
}

Trap::~Trap() {
    // Syncing before the swap lets errors from the scope's last requests still reach on_error.
    XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
    g_previous = nullptr;
    g_watched = nullptr;
}

bool Trap::failed() {
    XSync(display_, False);
    return g_failed;
}

}  // namespace os::x11_errors
