// The root's _NET_SUPPORTING_WM_CHECK left by a window manager that was
// killed is removed before the window toolkit starts; a live manager's value
// stays.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/x11/stale_wm_check.h"
#include "support/private_xvfb.h"
#include "support/window_manager.h"

namespace {

using desktop_test::PrivateXvfb;
using Outcome = os::x11_stale_wm_check::Outcome;

// Tests os::x11_stale_wm_check::clear on a fresh private Xvfb for each combination of three facts:
// whether the root holds a _NET_SUPPORTING_WM_CHECK value, whether the window it names still
// exists, and whether that window names itself. It also checks that a display with no server
// yields NoDisplay. Each case sets its state over one xcb connection and then calls clear by
// display name.
void set_window_property(platform::XcbConnection& x, xcb_window_t owner, xcb_atom_t prop,
                         xcb_window_t value) {
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, owner, prop, XCB_ATOM_WINDOW, 32, 1, &value);
    // The reply can only come after the server has handled the property change before it, so the
    // change is applied before anything else reads the property.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

struct Case {
    const char* name;
    bool set_on_root;   // the root names a check window
    bool window_lives;  // that window still exists
    bool names_itself;  // and carries the property naming itself
    Outcome expected;
};

TEST(X11StaleWmCheck, RemovesOnlyAValueNamingAWindowThatIsNotACheckWindow) {
    const Case cases[] = {
        {"none set", false, false, false, Outcome::NoCheck},
        {"a killed manager's", true, false, false, Outcome::Removed},
        {"a window without the property", true, true, false, Outcome::Removed},
        {"a live manager's", true, true, true, Outcome::Live},
    };
    // A new Xvfb per case keeps the root properties of one case from reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto xvfb = PrivateXvfb::start(640, 480, 24);
        ASSERT_TRUE(xvfb.ok()) << xvfb.error().full_text();
        auto conn = platform::XcbConnection::open((*xvfb)->display());
        ASSERT_TRUE(conn.ok());
        platform::XcbConnection& x = **conn;
        const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
        const xcb_window_t window = desktop_test::make_window(x, {});
        // The window must name itself before the root points at it, which is what a live manager's
        // check window looks like.
        if (c.names_itself) set_window_property(x, window, check, window);
        if (c.set_on_root) set_window_property(x, x.root(), check, window);
        // The window is destroyed after the root names it, so the root is left pointing at a
        // window that no longer exists.
        if (!c.window_lives) {
            xcb_destroy_window(x.get(), window);
            std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
        }

        EXPECT_EQ(os::x11_stale_wm_check::clear((*xvfb)->display()), c.expected);
        // The property survives only for Live; NoCheck also gives false because nothing was ever
        // set.
        const bool kept = x.property(x.root(), check, XCB_ATOM_WINDOW).has_value();
        EXPECT_EQ(kept, c.expected == Outcome::Live);
    }
}

TEST(X11StaleWmCheck, ReportsAMissingDisplay) {
    // No server is started for this display name, so clear cannot connect and reports NoDisplay
    // rather than NoCheck.
    EXPECT_EQ(os::x11_stale_wm_check::clear(":9876"), Outcome::NoDisplay);
}

}  // namespace
