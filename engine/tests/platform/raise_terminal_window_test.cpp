// Raising a terminal's window on a private Xvfb. Xvfb runs no window manager,
// so what can be seen is what the engine does itself: the _NET_ACTIVE_WINDOW
// request it sends (watched from a second connection, as a window manager
// would receive it), the window mapped and on top of its siblings, and the
// input focus it sets when nobody manages windows.
#include "platform/raise_terminal_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "support/xvfb.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Status
// clang-format on

namespace {

enum class Who { self, parent, other };          // whose pid the window carries
enum class Shown { mapped, minimized, hidden };  // hidden: unmapped, no WM_STATE

struct Win {
    Who pid;                        // _NET_WM_PID
    Shown shown = Shown::mapped;    // its state
    bool dialog = false;            // transient for the first window of the row
    bool framed = false;            // a client inside a frame, as a window manager makes it
    const char* machine = nullptr;  // WM_CLIENT_MACHINE; "" for this host's name
};

constexpr unsigned long kNormalState = 1;
constexpr unsigned long kIconicState = 3;

class RaiseTerminalWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_.running()) GTEST_SKIP() << "Xvfb could not start: " << xvfb_.failure();
        maker_ = XOpenDisplay(xvfb_.display().c_str());
        watcher_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(maker_, nullptr);
        ASSERT_NE(watcher_, nullptr);
        root_ = DefaultRootWindow(maker_);
        XSelectInput(watcher_, DefaultRootWindow(watcher_), SubstructureNotifyMask);
        XSync(watcher_, False);
    }
    void TearDown() override {
        if (maker_ != nullptr) XCloseDisplay(maker_);
        if (watcher_ != nullptr) XCloseDisplay(watcher_);
    }

    std::uint32_t pid_of(Who who) const {
        switch (who) {
            case Who::self: return static_cast<std::uint32_t>(::getpid());
            case Who::parent: return static_cast<std::uint32_t>(::getppid());
            case Who::other: return 1;  // never among the ancestors looked at
        }
        return 0;
    }

    void set_card32(Window w, const char* name, Atom type, std::vector<long> items) {
        XChangeProperty(maker_, w, XInternAtom(maker_, name, False), type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(items.data()), static_cast<int>(items.size()));
    }

    // Makes the windows of a row, bottom to top; gives the client windows.
    std::vector<Window> make(const std::vector<Win>& wins) {
        std::vector<Window> out;
        const Atom wm_state = XInternAtom(maker_, "WM_STATE", False);
        for (const Win& spec : wins) {
            Window parent = root_;
            if (spec.framed) {
                parent = XCreateSimpleWindow(maker_, root_, 0, 0, 120, 120, 0, 0, 0);
                XMapWindow(maker_, parent);
                made_.push_back(parent);
            }
            Window w = XCreateSimpleWindow(maker_, parent, 10, 10, 100, 100, 0, 0, 0);
            made_.push_back(w);
            set_card32(w, "_NET_WM_PID", XA_CARDINAL, {static_cast<long>(pid_of(spec.pid))});
            if (spec.framed) set_card32(w, "WM_STATE", wm_state, {static_cast<long>(kNormalState), None});
            if (spec.shown == Shown::minimized)
                set_card32(w, "WM_STATE", wm_state, {static_cast<long>(kIconicState), None});
            if (spec.dialog) XSetTransientForHint(maker_, w, out.front());
            if (spec.machine != nullptr) {
                char host[HOST_NAME_MAX + 1] = {};
                ::gethostname(host, sizeof host - 1);
                char* name = *spec.machine ? const_cast<char*>(spec.machine) : host;
                XTextProperty text{};
                XStringListToTextProperty(&name, 1, &text);
                XSetWMClientMachine(maker_, w, &text);
                XFree(text.value);
            }
            if (spec.shown == Shown::mapped) XMapWindow(maker_, w);
            out.push_back(w);
        }
        XSync(maker_, False);
        return out;
    }

    void destroy_all() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) XDestroyWindow(maker_, *it);
        made_.clear();
        XSync(maker_, False);
    }

    // The windows the _NET_ACTIVE_WINDOW requests since the last look were for.
    std::vector<Window> activation_requests() {
        const Atom active = XInternAtom(watcher_, "_NET_ACTIVE_WINDOW", False);
        XSync(watcher_, False);
        std::vector<Window> out;
        while (XPending(watcher_) > 0) {
            XEvent ev;
            XNextEvent(watcher_, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == active) {
                EXPECT_EQ(ev.xclient.data.l[0], 2);  // as the user's own request
                out.push_back(ev.xclient.window);
            }
        }
        return out;
    }

    bool viewable(Window w) {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(maker_, w, &attrs) != 0 && attrs.map_state == IsViewable;
    }

    Window topmost() {
        Window r = None, p = None, *kids = nullptr;
        unsigned int n = 0;
        XQueryTree(maker_, root_, &r, &p, &kids, &n);
        Window top = n > 0 ? kids[n - 1] : None;
        if (kids != nullptr) XFree(kids);
        return top;
    }

    Window focused() {
        Window w = None;
        int revert = 0;
        XGetInputFocus(maker_, &w, &revert);
        return w;
    }

    pv::Status raise(std::uint32_t pid, const std::string& display) {
        platform::ProcfsReader reader;
        return platform::raise_terminal_window(pid, display, reader);
    }

    testing_support::Xvfb xvfb_;
    Display* maker_ = nullptr;    // makes the test windows
    Display* watcher_ = nullptr;  // sees what is sent to the root window
    Window root_ = None;
    std::vector<Window> made_;  // every window made for the current row
};

}  // namespace

TEST_F(RaiseTerminalWindow, ChoosesAndRaises) {
    if (::getppid() <= 4) GTEST_SKIP() << "the test runs without a parent to stand for its terminal";
    struct Row {
        const char* name;
        std::vector<Win> windows;  // bottom to top
        int want;                  // index of the window raised; -1: none
    };
    const Row rows[] = {
        {"raise-1.1 the process's own window", {{Who::other}, {Who::self}, {Who::other}}, 1},
        {"raise-1.2 the terminal that hosts it", {{Who::parent}, {Who::other}}, 0},
        {"raise-1.3 the nearest process first", {{Who::self}, {Who::parent}}, 0},
        {"raise-1.4 the frontmost of one program's windows", {{Who::self}, {Who::self}, {Who::other}}, 1},
        {"raise-1.5 a minimized window is restored", {{Who::self, Shown::minimized}, {Who::other}}, 0},
        {"raise-1.6 a dialog is never chosen", {{Who::self}, {Who::self, Shown::mapped, true}}, 0},
        {"raise-1.7 a hidden window is not chosen", {{Who::self, Shown::hidden}}, -1},
        {"raise-1.8 the client inside a frame", {{Who::other}, {Who::self, Shown::mapped, false, true}}, 1},
        {"raise-1.9 made on this machine", {{Who::self, Shown::mapped, false, false, ""}, {Who::other}}, 0},
        {"raise-1.10 made on another machine",
         {{Who::self, Shown::mapped, false, false, "elsewhere.invalid"}, {Who::other}},
         -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Window> wins = make(row.windows);
        activation_requests();  // drop what making them caused

        pv::Status st = raise(static_cast<std::uint32_t>(::getpid()), xvfb_.display());
        std::vector<Window> requests = activation_requests();
        if (row.want < 0) {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error().message, "couldn't find the terminal's window");
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_TRUE(st.ok()) << st.error().message;
            const Window w = wins[static_cast<std::size_t>(row.want)];
            EXPECT_EQ(requests, std::vector<Window>{w});
            EXPECT_TRUE(viewable(w));
            EXPECT_EQ(focused(), w);
            if (!row.windows[static_cast<std::size_t>(row.want)].framed) {
                EXPECT_EQ(topmost(), w);
            }
        }
        destroy_all();
    }
}

TEST_F(RaiseTerminalWindow, UnknownPid) {
    make({{Who::self}, {Who::parent}, {Who::other}});
    // An id no process has (pid_max is at most 2^22).
    std::uint32_t unknown = 4194303;
    while (unknown > 1000 && (::kill(static_cast<pid_t>(unknown), 0) == 0 || errno != ESRCH)) --unknown;

    pv::Status st = raise(unknown, xvfb_.display());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "couldn't find the terminal's window");
    EXPECT_TRUE(activation_requests().empty());
}

TEST_F(RaiseTerminalWindow, NoDisplay) {
    make({{Who::self}});
    const std::string display = xvfb_.display();
    TearDown();
    maker_ = watcher_ = nullptr;
    xvfb_.stop();

    pv::Status st = raise(static_cast<std::uint32_t>(::getpid()), display);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "couldn't find the terminal's window");
}
