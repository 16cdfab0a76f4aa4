// The Show me overlay session on displays of the tests' own (1920 x 1080, no
// window manager unless openbox is named): the picture it posts, clicks in
// and out of the ring, the desktop's changes, the deadline, the note, the
// reduced-motion watcher; and the snapshot and click queue beneath it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/show/session.h"
#include "app/show/shared_target.h"
#include "os/screen_capture.h"
#include "os/show/desktop_watch.h"
#include "support/own_xvfb.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/window_manager.h"

namespace {

using namespace std::chrono_literals;
using Reason = show_overlay::OverlayEvent;

// Wall-clock milliseconds since the epoch; the deadlines handed to target() are built from it, for
// example now plus 60000 for a minute ahead, or now minus 1 for a deadline already past.
double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sets DISPLAY for this one command only and throws its output away. It returns std::system's
// status, which every caller here ignores; it is used to drive xdotool against the test's own
// server.
int run(const std::string& display, const std::string& command) {
    return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

// Makes a round trip: the reply to GetInputFocus arrives only after the server has handled every
// request sent before it on this connection, so created, moved or unmapped windows are in place
// before the test goes on. The reply is malloc'd, hence the free.
void flush(platform::XcbConnection& x) {
    free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

// Members are destroyed in reverse order, so the server, declared first, outlives the connection
// and the session thread that uses its display.
struct Session {
    // Held by pointer so ALostDisplayEndsWithReasonTwo can destroy the server while the session
    // still runs; the other tests reach it through the xvfb reference.
    std::unique_ptr<desktop_test::OwnXvfb> server = std::make_unique<desktop_test::OwnXvfb>("1920x1080x24");
    desktop_test::OwnXvfb& xvfb = *server;
    desktop_test::ScopedEnv env;
    std::unique_ptr<platform::XcbConnection> x;
    app::Channel<app::WorkerMessage> channel;
    std::future<void> done;
    std::optional<os::OverlayLink> link;
    // The one foreign window (pid 1, title "other") that the change tests move, unmap or restack.
    xcb_window_t other = 0;

    Session() {
        // Without a server every other field stays empty, and NEED_XVFB then skips the test.
        if (!xvfb.running()) return;
        env.set("DISPLAY", xvfb.display());
        auto opened = platform::XcbConnection::open(xvfb.display());
        if (opened.ok()) x = std::move(*opened);
        // Gives the desktop a window of another process before any capture, so the session's
        // snapshot has something to compare later.
        other = desktop_test::make_window(*x, {.pid = 1u, .title = std::string("other")});
    }
    ~Session() {
        // Setting the link's stop flag asks an overlay that is still open to end. The wait is
        // bounded at 10 s, but the std::async future's own destructor still blocks until the
        // session thread returns.
        if (link) link->stop->store(true);
        if (done.valid()) done.wait_for(10s);
    }
    void start(std::optional<std::string> note = std::nullopt) {
        // "run-1" and "cap-1" come back on every message of this session, as
        // PostsTheStableJpegOfTheDisplay checks; a note turns the session into a marked-only one
        // with no overlay.
        app::OverlayRequest request{"run-1", "cap-1", std::move(note), std::nullopt, 1};
        // The lambda captures this, so the Session must outlive the thread; the future's blocking
        // destructor provides that.
        done = std::async(std::launch::async, [this, request, sender = channel.sender()] {
            app::overlay::run_session(request, sender, {xvfb.display()});
        });
    }
    template <typename T>
    std::optional<T> wait_for(std::chrono::milliseconds limit = 10s) {
        for (auto until = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < until;) {
            while (auto m = channel.try_receive()) {
                if (auto* want = std::get_if<T>(&m->v)) return std::move(*want);
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    // Starts and takes the capture; the link is kept for the test.
    bool captured(std::optional<std::string> note = std::nullopt) {
        start(std::move(note));
        auto c = wait_for<app::WorkerMessage::ShowCaptured>();
        if (!c || !c->result.ok()) return false;
        // A note session returns no overlay, so link stays empty and target() must not be called.
        if (c->result->overlay) link = c->result->overlay;
        return true;
    }
    // Requires captured() to have stored the link. It publishes a target rectangle in screen
    // pixels on the full 1920 x 1080 display; the title ends with the capture id the session was
    // started with.
    void target(float x0, float y0, float x1, float y1, double expires) {
        os::SharedTarget t;
        t.title = "Vesmark Pyrvane · Show me cap-1";
        t.left = x0, t.top = y0, t.right = x1, t.bottom = y1;
        t.expires_ms = expires;
        t.display = os::DisplayRect{0, 0, 1920, 1080};
        app::show::set_shared_target(*link->target, t);
    }
    // True only if the session thread returned within the limit.
    bool ended(std::chrono::milliseconds limit = 10s) {
        return done.wait_for(limit) == std::future_status::ready;
    }
};

// A server that could not start skips the test with its failure text, while a failed connection
// fails the test.
#define NEED_XVFB(s)                                             \
    if (!(s).xvfb.running()) GTEST_SKIP() << (s).xvfb.failure(); \
    ASSERT_TRUE((s).x)

TEST(ShowSessionX11, PostsTheStableJpegOfTheDisplay) {
    Session s;
    NEED_XVFB(s);
    s.start();
    auto c = s.wait_for<app::WorkerMessage::ShowCaptured>();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->result.ok()) << c->result.error().message;
    EXPECT_EQ(c->run_id, "run-1");
    EXPECT_EQ(c->capture_id, "cap-1");
    // 1920 x 1080 is scaled by 5/6 to 1600 x 900, keeping the 16:9 shape.
    EXPECT_EQ(c->result->width, 1600u);
    EXPECT_EQ(c->result->height, 900u);
    // Despite the field's name, the bytes must begin with the JPEG start-of-image marker FF D8.
    ASSERT_GT(c->result->png.size(), 3u);
    EXPECT_EQ(c->result->png[0], 0xFF);
    EXPECT_EQ(c->result->png[1], 0xD8);
    EXPECT_EQ(c->result->display, (os::DisplayRect{0, 0, 1920, 1080}));
    EXPECT_EQ(c->result->scale, 1);
    EXPECT_TRUE(c->result->stable);
    EXPECT_TRUE(c->result->reduced_motion);  // no settings manager
    EXPECT_FALSE(c->result->note);
    ASSERT_TRUE(c->result->overlay);
    // Keeping the link lets the destructor stop the overlay instead of waiting for the session to
    // time out.
    s.link = c->result->overlay;
}

// A window of this process, as the program's own are: `pixel` as its
// background, a child of another colour on it (a button), override-redirect
// when asked (a tip or a menu); gives its rectangle on the root.
os::DisplayRect own_window(platform::XcbConnection& x, std::int16_t left, std::int16_t top, bool managed,
                           bool override, std::uint32_t pixel) {
    xcb_connection_t* c = x.get();
    auto window = [&](xcb_window_t parent, std::int16_t wx, std::int16_t wy, std::uint16_t w, std::uint16_t h,
                      std::uint32_t back, bool unmanaged) {
        const xcb_window_t id = xcb_generate_id(c);
        // The values must follow the mask's bit order, so the background pixel comes before
        // override-redirect.
        const std::uint32_t values[] = {back, unmanaged ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, wx, wy, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x.screen().root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, id);
        return id;
    };
    const xcb_window_t w = window(x.root(), left, top, 480, 360, pixel, override);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // A _NET_WM_PID equal to this process's pid is what makes the window count as the program's
    // own; the snapshot test shows such windows left out.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // The child sits at 60,60 inside the window, measures 120 x 48, is red and is never
    // override-redirect.
    window(w, 60, 60, 120, 48, 0xFF0000, false);
    flush(x);
    // Where it is once it shows, and a window manager, when there is one,
    // listed it and placed it (the same place twice in a row).
    auto listed = [&] {
        auto p = x.property(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        for (std::uint32_t each : p ? p->card32() : std::vector<std::uint32_t>{})
            if (each == w) return true;
        return false;
    };
    auto viewable = [&] {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return shown;
    };
    auto place = [&] {
        std::pair<int, int> p{-1, -1};
        // Translating the origin to the root gives the window's real place, which reparenting and
        // decoration by a window manager can shift away from (left, top).
        if (auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, x.root(), 0, 0),
                                                      nullptr)) {
            p = {r->dst_x, r->dst_y};
            free(r);
        }
        return p;
    };
    // last starts at -2,-2 and place() returns -1,-1 on failure, so neither can match a real first
    // reading. The loop breaks only when two readings 20 ms apart agree.
    std::pair<int, int> last{-2, -2};
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
        // Override-redirect windows are never managed, so they are not waited for in the client
        // list.
        if (!viewable() || (managed && !override && !listed())) continue;
        const auto now = place();
        if (now == last) break;
        last = now;
    }
    // If 10 s pass without two matching readings, the last reading is returned as it stands.
    const os::DisplayRect at{float(last.first), float(last.second), 480, 360};
    return at;
}

// The pixels of the posted picture (1600 x 900 of 1920 x 1080) inside a
// rectangle of the screen, less a 3-pixel rim the scaling blurs; red, green
// and blue each.
std::vector<std::array<std::uint8_t, 3>> pixels_in(const os::ShowCapture& c, const os::DisplayRect& r) {
    // For a 1600-wide picture k is 1600/1920, about 0.833. The 480 x 360 panel at 600,300 maps to
    // x 500..900 and y 250..550; the 3-pixel trim leaves columns 503..896 and rows 253..546. One k
    // serves both axes because the scaling keeps the aspect ratio.
    const float k = float(c.width) / 1920;
    std::vector<std::array<std::uint8_t, 3>> out;
    for (int y = int(r.y * k) + 3; y < int((r.y + r.height) * k) - 3; ++y) {
        for (int x = int(r.x * k) + 3; x < int((r.x + r.width) * k) - 3; ++x) {
            // rgba holds four bytes per pixel in rows of width pixels; alpha is dropped. The
            // rectangle must lie inside the picture.
            const std::uint8_t* p = &c.rgba[(std::size_t(y) * c.width + x) * 4];
            out.push_back({p[0], p[1], p[2]});
        }
    }
    return out;
}

// Pyrvane's windows, managed or not, with a window manager or without,
// reach the picture as one flat grey at their places; the screen around
// them stays.
TEST(ShowSessionX11, OwnWindowsAreOneFlatGreyInThePicture) {
    struct Row {
        const char* name;
        bool openbox;
        bool override;
    };
    static const Row kRows[] = {
        {"panel, no window manager", false, false},
        {"tip, no window manager", false, true},
        {"panel under openbox", true, false},
        {"menu under openbox", true, true},
    };
    // Each row gets a fresh server, and a window manager too when the row asks for one.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Session s;
        NEED_XVFB(s);
        desktop_test::TempDir home;
        std::optional<desktop_test::Openbox> wm;
        if (row.openbox) {
            wm.emplace(s.xvfb.display(), home.path);
            ASSERT_TRUE(wm->running()) << wm->failure();
        }
        // White with a red child, so any pixel left unreplaced would differ from the grey.
        const os::DisplayRect panel = own_window(*s.x, 600, 300, row.openbox, row.override, 0xFFFFFF);
        s.start();
        auto c = s.wait_for<app::WorkerMessage::ShowCaptured>();
        ASSERT_TRUE(c && c->result.ok());
        s.link = c->result->overlay;
        // The scaling may round the grey by one.
        auto grey = [](const std::array<std::uint8_t, 3>& p) {
            for (std::uint8_t v : p)
                if (std::abs(int(v) - int(os::kLeftOutGrey)) > 1) return false;
            return true;
        };
        const auto inside = pixels_in(*c->result, panel);
        ASSERT_FALSE(inside.empty());
        std::size_t other = 0;
        for (const auto& p : inside) other += !grey(p);
        EXPECT_EQ(other, 0u) << "of " << inside.size() << " pixels";
        // Beside it, the screen as it is.
        const auto beside =
            pixels_in(*c->result, os::DisplayRect{panel.x + panel.width + 40, panel.y, 60, 60});
        ASSERT_FALSE(beside.empty());
        EXPECT_FALSE(grey(beside.front()));
    }
}

TEST(ShowSessionX11, ANoteMeansNoClicksAndNoOutcome) {
    Session s;
    NEED_XVFB(s);
    s.start("marked only");
    auto c = s.wait_for<app::WorkerMessage::ShowCaptured>();
    ASSERT_TRUE(c && c->result.ok());
    EXPECT_EQ(c->result->note, std::optional<std::string>("marked only"));
    // A note session hands back no overlay link, ends by itself and posts no OverlayEvent.
    EXPECT_FALSE(c->result->overlay);
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(s.wait_for<app::WorkerMessage::OverlayEvent>(300ms));
}

TEST(ShowSessionX11, AClickInTheRingsMarginEndsWithReasonZero) {
    // Checks both the left button (1) and the right button (3).
    for (int button : {1, 3}) {
        Session s;
        NEED_XVFB(s);
        ASSERT_TRUE(s.captured());
        // Before the target: a click on its later place does not count.
        run(s.xvfb.display(), "xdotool mousemove 1000 500 click " + std::to_string(button));
        // The target spans 1000..1040 by 500..520, with its centre at 1020,510.
        s.target(1000, 500, 1040, 520, now_ms() + 60000);
        EXPECT_FALSE(s.wait_for<app::WorkerMessage::OverlayEvent>(400ms));
        // Far off: nothing; within the ring's 16-pixel margin: a hit. The
        // ring is at least 44 x 44 around the target's centre.
        run(s.xvfb.display(), "xdotool mousemove 100 100 click " + std::to_string(button));
        EXPECT_FALSE(s.wait_for<app::WorkerMessage::OverlayEvent>(300ms));
        // 1060,488 lies 20 pixels right of the target's right edge and 12 pixels above its top,
        // outside the target but inside the ring's margin.
        run(s.xvfb.display(), "xdotool mousemove 1060 488 click " + std::to_string(button));
        auto e = s.wait_for<app::WorkerMessage::OverlayEvent>();
        ASSERT_TRUE(e) << button;
        EXPECT_EQ(e->event, Reason::Clicked) << button;
        EXPECT_TRUE(s.ended());
    }
}

// A named action, run on the session's connection against the foreign window.
struct Change {
    const char* name;
    std::function<void(platform::XcbConnection&, xcb_window_t)> act;
};

std::vector<Change> changes() {
    return {
        {"move",
         [](platform::XcbConnection& x, xcb_window_t w) {
             // Moves the window from its place to 300,300.
             const std::uint32_t at[] = {300, 300};
             xcb_configure_window(x.get(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
             flush(x);
         }},
        {"map a window",
         [](platform::XcbConnection& x, xcb_window_t) { desktop_test::make_window(x, {.pid = 2u}); }},
        {"unmap",
         [](platform::XcbConnection& x, xcb_window_t w) {
             xcb_unmap_window(x.get(), w);
             flush(x);
         }},
        {"raise another",
         [](platform::XcbConnection& x, xcb_window_t w) {
             (void)w;
             // A newly mapped window goes on top of the stacking order, above "other".
             xcb_window_t second = desktop_test::make_window(x, {.pid = 2u});
             (void)second;
         }},
    };
}

void expect_changes(bool with_openbox) {
    for (const Change& c : changes()) {
        Session s;
        NEED_XVFB(s);
        desktop_test::TempDir home;
        std::optional<desktop_test::Openbox> wm;
        if (with_openbox) {
            wm.emplace(s.xvfb.display(), home.path);
            ASSERT_TRUE(wm->running()) << wm->failure();
            // The window manager lists the window before the session starts.
            const xcb_atom_t stacking = s.x->atom("_NET_CLIENT_LIST_STACKING");
            bool listed = false;
            for (auto until = std::chrono::steady_clock::now() + 10s;
                 !listed && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
                auto p = s.x->property(s.x->root(), stacking, XCB_ATOM_WINDOW);
                for (std::uint32_t w : p ? p->card32() : std::vector<std::uint32_t>{})
                    listed = listed || w == s.other;
            }
            ASSERT_TRUE(listed) << c.name;
        }
        ASSERT_TRUE(s.captured()) << c.name;
        // The target is set before the change, so the session is already watching when the change
        // happens.
        s.target(1000, 500, 1040, 520, now_ms() + 60000);
        c.act(*s.x, s.other);
        auto e = s.wait_for<app::WorkerMessage::OverlayEvent>();
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->event, Reason::Changed) << c.name;
    }
}

TEST(ShowSessionX11, ChangesOfOtherWindowsEndWithReasonOne) { expect_changes(false); }
TEST(ShowSessionX11, ChangesOfOtherWindowsEndWithReasonOneUnderOpenbox) { expect_changes(true); }

TEST(ShowSessionX11, TheRaisingOfAnotherWindowEndsWithReasonOne) {
    Session s;
    NEED_XVFB(s);
    // Created before the capture, this window sits above "other" in the snapshot.
    xcb_window_t top = desktop_test::make_window(*s.x, {.pid = 2u});
    (void)top;
    ASSERT_TRUE(s.captured());
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    // Raising "other" above it changes only the stacking order; no window moves, appears or
    // disappears.
    xcb_configure_window(s.x->get(), s.other, XCB_CONFIG_WINDOW_STACK_MODE, above);
    flush(*s.x);
    auto e = s.wait_for<app::WorkerMessage::OverlayEvent>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, Reason::Changed);
}

TEST(ShowSessionX11, ALostDisplayEndsWithReasonTwo) {
    auto s = std::make_unique<Session>();
    NEED_XVFB(*s);
    ASSERT_TRUE(s->captured());
    // The server goes away under the session.
    s->x.reset();
    s->server.reset();
    auto e = s->wait_for<app::WorkerMessage::OverlayEvent>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, Reason::PointingLost);
}

TEST(ShowSessionX11, APassedDeadlineEndsSilently) {
    Session s;
    NEED_XVFB(s);
    ASSERT_TRUE(s.captured());
    // A deadline 1 ms in the past ends the session with no event posted.
    s.target(1000, 500, 1040, 520, now_ms() - 1);
    EXPECT_TRUE(s.ended());
    EXPECT_FALSE(s.wait_for<app::WorkerMessage::OverlayEvent>(100ms));
}

// An XSETTINGS manager of the test's own with Gtk/EnableAnimations.
std::vector<std::uint8_t> xsettings(std::int32_t animations) {
    std::vector<std::uint8_t> d = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // LSB first, serial 1, one setting
    const std::string name = "Gtk/EnableAnimations";
    d.push_back(0);  // integer
    d.push_back(0);
    d.push_back(static_cast<std::uint8_t>(name.size()));
    d.push_back(0);
    d.insert(d.end(), name.begin(), name.end());
    while (d.size() % 4) d.push_back(0);
    for (int i = 0; i < 4; ++i) d.push_back(0);  // last change serial
    // The value is written as four bytes, lowest first, so 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        d.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(animations) >> (8 * i)));
    return d;
}

TEST(ShowSessionX11, AFakeSettingsManagerFlipsReducedMotion) {
    Session s;
    NEED_XVFB(s);
    platform::XcbConnection& x = *s.x;
    const xcb_window_t owner = desktop_test::make_window(x, {});
    const xcb_atom_t settings = x.atom("_XSETTINGS_SETTINGS");
    auto publish = [&](std::int32_t on) {
        auto data = xsettings(on);
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, owner, settings, settings, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        flush(x);
    };
    // The settings are published before the selection is taken, so the manager is complete the
    // moment it appears.
    publish(1);
    // Owning _XSETTINGS_S0 makes the window the settings manager for screen 0.
    xcb_set_selection_owner(x.get(), owner, x.atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
    flush(x);
    // With animations enabled, motion is not reduced, both in a direct read and in the link's
    // first value.
    EXPECT_FALSE(os::overlay::reduced_motion(x));
    ASSERT_TRUE(s.captured());
    EXPECT_FALSE(s.link->reduced_motion->load());
    // Turning animations off must reach the running session's watcher; the test polls its flag for
    // up to 5 s.
    publish(0);
    bool flipped = false;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         !flipped && std::chrono::steady_clock::now() < until;) {
        flipped = s.link->reduced_motion->load();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(flipped);
}

TEST(ShowSessionX11, ThirtyTwoClicksAreKeptTheRestLost) {
    desktop_test::OwnXvfb xvfb{"640x480x24"};
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    auto x = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(x.ok());
    // The click queue is watched directly, with no session above it.
    auto watch = os::overlay::ClickWatch::start(**x);
    ASSERT_TRUE(watch.ok()) << watch.error().message;
    // 40 presses at 10,20, 1 ms apart.
    run(xvfb.display(), "xdotool mousemove 10 20 click --repeat 40 --delay 1 1");
    std::vector<os::ClickPoint> clicks;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         clicks.empty() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        // All 40 presses are in before the take: xdotool has ended.
        clicks = watch->take(**x);
    }
    // The queue keeps the first 32 presses in order and drops the other 8; a take empties it, so
    // the next take is empty.
    EXPECT_EQ(clicks.size(), 32u);
    EXPECT_EQ(clicks.front().x, 10);
    EXPECT_EQ(clicks.front().y, 20);
    EXPECT_TRUE(watch->take(**x).empty());
}

TEST(ShowSessionX11, SnapshotsSeeOtherVisibleWindowsTopFirst) {
    desktop_test::OwnXvfb xvfb{"1920x1080x24"};
    if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
    auto opened = platform::XcbConnection::open(xvfb.display());
    ASSERT_TRUE(opened.ok());
    platform::XcbConnection& x = **opened;
    const auto own = static_cast<std::uint32_t>(::getpid());
    // a has a foreign pid and b has none. The third window has this process's pid, hidden is
    // marked _NET_WM_STATE_HIDDEN, and off is moved to 5000,5000, outside the display; only a and
    // b may be listed.
    const xcb_window_t a = desktop_test::make_window(x, {.pid = 1u});
    const xcb_window_t b = desktop_test::make_window(x, {});  // no pid: another's
    desktop_test::make_window(x, {.pid = own});               // ours: left out
    const xcb_window_t hidden = desktop_test::make_window(x, {.pid = 1u});
    const xcb_atom_t state = x.atom("_NET_WM_STATE"), h = x.atom("_NET_WM_STATE_HIDDEN");
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, hidden, state, XCB_ATOM_ATOM, 32, 1, &h);
    const xcb_window_t off = desktop_test::make_window(x, {.pid = 1u});
    const std::uint32_t far[] = {5000, 5000};
    xcb_configure_window(x.get(), off, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, far);
    flush(x);
    auto snap = os::overlay::list_desktop_windows(x, {0, 0, 1920, 1080}, own);
    ASSERT_TRUE(snap.ok()) << snap.error().message;
    ASSERT_EQ(snap->windows.size(), 2u);
    // b was mapped after a, so it lies above a and comes first.
    EXPECT_EQ(snap->windows[0].handle, b);
    EXPECT_EQ(snap->windows[1].handle, a);
    EXPECT_EQ(snap->windows[1], (os::overlay::WindowSeen{0, 0, 100, 100, a}));
    // Asked for a display rectangle the server does not have (100 x 100 instead of 1920 x 1080),
    // the listing fails with the disconnected-display message.
    auto gone = os::overlay::list_desktop_windows(x, {0, 0, 100, 100}, own);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "That display is no longer connected. Start Show me again.");
}

TEST(ShowSession, SnapshotsDifferTable) {
    os::overlay::DesktopSnapshot base;
    base.display = {{0, 0, 1920, 1080}, 1};
    // One window, handle 7, which is also the foreground and belongs to another process.
    base.windows = {{0, 0, 10, 10, 7}};
    base.foreground_foreign = true;
    base.foreground = 7;
    struct Case {
        const char* name;
        std::function<void(os::overlay::DesktopSnapshot&)> change;
        bool differ;
    };
    const std::vector<Case> cases = {
        {"same", [](auto&) {}, false},
        {"display", [](auto& s) { s.display.rect.width = 1280; }, true},
        {"scale", [](auto& s) { s.display.scale = 2; }, true},
        {"moved", [](auto& s) { s.windows[0].left = 1; }, true},
        {"another handle", [](auto& s) { s.windows[0].handle = 8; }, true},
        {"one more", [](auto& s) { s.windows.push_back({}); }, true},
        {"foreground", [](auto& s) { s.foreground = 9; }, true},
        {"own foreground", [](auto& s) { s.foreground = 9, s.foreground_foreign = false; }, false},
    };
    for (const Case& c : cases) {
        auto other = base;
        c.change(other);
        EXPECT_EQ(os::overlay::differ(base, other), c.differ) << c.name;
    }
}

TEST(ShowSession, HitTestTable) {
    // The ring spans 100..200 on both axes, and the margin is 16 pixels times scale. At scale 1,
    // 84 (100 - 16) and 216 (200 + 16) hit while 83.9 misses; at scale 2 the margin is 32, so 232
    // hits and 233 misses. NaN never hits.
    const os::ScreenBox ring{100, 100, 200, 200};
    struct Case {
        float x, y, scale;
        bool hit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{150, 150, 1, true}, Case{84, 100, 1, true}, Case{83.9f, 100, 1, false},
                          Case{216, 216, 1, true}, Case{232, 150, 2, true}, Case{233, 150, 2, false},
                          Case{nan, 150, 1, false}}) {
        os::ClickPoint p{c.x, c.y};
        EXPECT_EQ(os::any_point_near_window({&p, 1}, ring, c.scale), c.hit) << c.x << "," << c.y;
    }
}

TEST(ShowSession, XsettingsTable) {
    EXPECT_EQ(os::overlay::xsettings_animations(xsettings(1)), std::optional<std::int32_t>(1));
    EXPECT_EQ(os::overlay::xsettings_animations(xsettings(0)), std::optional<std::int32_t>(0));
    auto cut = xsettings(1);
    // Dropping the last two bytes leaves the value incomplete, so no value is read; an empty block
    // gives none either.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(os::overlay::xsettings_animations(cut));
    EXPECT_FALSE(os::overlay::xsettings_animations({}));
}

}  // namespace
