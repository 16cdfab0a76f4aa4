// [SECTION] connection and error handlers
// [SECTION] properties
// [SECTION] the window walk
// [SECTION] raising
#include "platform/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// [SECTION] connection and error handlers

// Levels below a top-level window searched for the client a window manager's
// frame holds.
constexpr int kFrameDepth = 4;

// _NET_ACTIVE_WINDOW source indication "pager": the request comes from the
// user's own action, so window managers do not treat it as focus stealing.
constexpr long kSourcePager = 2;

// WM_STATE values (ICCCM 4.1.3.1).
constexpr unsigned long kNormalState = 1;
constexpr unsigned long kIconicState = 3;

// Xlib's error handlers belong to the whole process: calls take turns.
std::mutex g_call_mu;
std::atomic<Display*> g_ours{nullptr};  // the connection of the call in progress
std::atomic<bool> g_lost{false};        // that connection broke
XErrorHandler g_prev_error = nullptr;   // handlers in place before the call; guarded by g_call_mu
XIOErrorHandler g_prev_io = nullptr;

// A window that vanished while we looked at it is not an error worth ending
// the program for: the request just fails.
int on_error(Display* d, XErrorEvent* e) {
    if (d == g_ours.load()) return 0;
    return g_prev_error ? g_prev_error(d, e) : 0;
}

int on_io_error(Display* d) {
    if (d == g_ours.load()) {
        g_lost = true;
        return 0;
    }
    return g_prev_io ? g_prev_io(d) : 0;
}

// Xlib's default here ends the program; a lost display only ends the call.
void on_io_exit(Display*, void*) {}

// One call's connection with our handlers in place; both undone on scope exit.
class Connection {
public:
    explicit Connection(const std::string& name) {
        g_prev_error = XSetErrorHandler(on_error);
        g_prev_io = XSetIOErrorHandler(on_io_error);
        g_lost = false;
        dpy_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (dpy_ != nullptr) {
            g_ours = dpy_;
            XSetIOErrorExitHandler(dpy_, on_io_exit, nullptr);
        }
    }
    ~Connection() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
        g_ours = nullptr;
        XSetErrorHandler(g_prev_error);
        XSetIOErrorHandler(g_prev_io);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return dpy_; }
    bool lost() const { return g_lost.load(); }

private:
    Display* dpy_ = nullptr;
};

struct Atoms {
    Atom wm_state;           // WM_STATE: set by the window manager on client windows
    Atom net_wm_pid;         // _NET_WM_PID: the client's process id
    Atom net_active_window;  // _NET_ACTIVE_WINDOW: the activation request
    Atom net_wm_check;       // _NET_SUPPORTING_WM_CHECK: a window manager runs
};

Atoms intern_atoms(Display* d) {
    return Atoms{
        XInternAtom(d, "WM_STATE", False),
        XInternAtom(d, "_NET_WM_PID", False),
        XInternAtom(d, "_NET_ACTIVE_WINDOW", False),
        XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
    };
}

// [SECTION] properties

// The 32-bit items of property `prop` of type `type`; none when the window
// has no such property or is gone.
std::optional<std::vector<unsigned long>> card32_property(Display* d, Window w, Atom prop, Atom type,
                                                          long max_items) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, max_items, False, type, &actual, &format, &count, &after, &data) !=
        Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    if (data != nullptr && actual == type && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        out.emplace(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
}

std::optional<unsigned long> first_card32(Display* d, Window w, Atom prop, Atom type) {
    auto items = card32_property(d, w, prop, type, 1);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
}

bool has_property(Display* d, Window w, Atom prop) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc =
        XGetWindowProperty(d, w, prop, 0, 0, False, AnyPropertyType, &actual, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return rc == Success && actual != None;
}

// Whether the window was made on another machine, by its WM_CLIENT_MACHINE
// (a window without one counts as ours).
bool from_elsewhere(Display* d, Window w, std::string_view host) {
    XTextProperty text{};
    if (XGetWMClientMachine(d, w, &text) == 0 || text.value == nullptr) return false;
    std::string_view machine(reinterpret_cast<const char*>(text.value), text.nitems);
    bool elsewhere = text.format == 8 && machine != host;
    XFree(text.value);
    return elsewhere;
}

std::vector<Window> children_of(Display* d, Window w) {
    Window root = None, parent = None;
    Window* kids = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &kids, &count) != 0 && kids != nullptr)
        out.assign(kids, kids + count);
    if (kids != nullptr) XFree(kids);
    return out;  // bottom to top
}

// Whether a window manager that follows the EWMH runs on this screen.
bool wm_running(Display* d, Window root, const Atoms& atoms) {
    auto check = first_card32(d, root, atoms.net_wm_check, XA_WINDOW);
    if (!check || *check == None) return false;
    auto self = first_card32(d, *check, atoms.net_wm_check, XA_WINDOW);
    return self && *self == *check;
}

// [SECTION] the window walk

// The client window of a top-level window: itself when it has WM_STATE, else
// the first window below it that has (breadth first, a few levels down), else
// none.
std::optional<Window> client_below(Display* d, Window top, Atom wm_state) {
    if (has_property(d, top, wm_state)) return top;
    std::vector<Window> level = {top};
    for (int depth = 0; depth < kFrameDepth && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window w : level) {
            for (Window kid : children_of(d, w)) {
                if (has_property(d, kid, wm_state)) return kid;
                next.push_back(kid);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

// The client windows that may be raised, front to back, with their pids.
std::vector<FoundWindow> raisable_windows(Display* d, Window root, const Atoms& atoms) {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';

    std::vector<FoundWindow> out;
    std::vector<Window> tops = children_of(d, root);
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, *it, &attrs) == 0) continue;              // gone meanwhile
        if (attrs.override_redirect || attrs.c_class == InputOnly) continue;  // menus, tips, helpers

        Window client = *it;
        if (std::optional<Window> managed = client_below(d, *it, atoms.wm_state)) {
            client = *managed;
            auto state = first_card32(d, client, atoms.wm_state, atoms.wm_state);
            if (!state || (*state != kNormalState && *state != kIconicState)) continue;  // withdrawn
        } else if (attrs.map_state == IsUnmapped) {
            continue;  // no window manager marks it: only a shown window counts
        }

        Window owner = None;
        if (XGetTransientForHint(d, client, &owner) != 0) continue;  // a dialog of another window
        auto pid = first_card32(d, client, atoms.net_wm_pid, XA_CARDINAL);
        if (!pid || *pid == 0 || *pid > UINT32_MAX) continue;
        if (from_elsewhere(d, client, host)) continue;  // its pid means nothing here
        out.push_back({static_cast<std::uint64_t>(client), static_cast<std::uint32_t>(*pid)});
    }
    return out;
}

// [SECTION] raising

void raise(Display* d, Window root, Window w, const Atoms& atoms, bool managed) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atoms.net_active_window;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = kSourcePager;
    ev.xclient.data.l[1] = CurrentTime;
    ev.xclient.data.l[2] = None;  // no window of ours is active
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XMapRaised(d, w);
    if (!managed) {
        // Nobody acts on the request: give the window the focus ourselves,
        // once the server has mapped it.
        XSync(d, False);
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, w, &attrs) != 0 && attrs.map_state == IsViewable)
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    XSync(d, False);
}

}  // namespace

pv::Result<std::optional<FoundWindow>> raise_window_of_pids(const std::string& display,
                                                            std::span<const std::uint32_t> pids) {
    std::lock_guard lock(g_call_mu);
    Connection conn(display);
    Display* d = conn.get();
    if (d == nullptr) return pv::Error("cannot open the X display");

    const Window root = DefaultRootWindow(d);
    const Atoms atoms = intern_atoms(d);
    const std::vector<FoundWindow> windows = raisable_windows(d, root, atoms);
    if (conn.lost()) return pv::Error("lost the X display");

    for (std::uint32_t pid : pids) {
        auto it =
            std::find_if(windows.begin(), windows.end(), [&](const FoundWindow& w) { return w.pid == pid; });
        if (it == windows.end()) continue;
        raise(d, root, static_cast<Window>(it->window), atoms, wm_running(d, root, atoms));
        if (conn.lost()) return pv::Error("lost the X display");
        return std::optional<FoundWindow>(*it);
    }
    return std::optional<FoundWindow>();
}

}  // namespace platform
