// The XCB connection of the worker threads: the error texts without a
// display, and errors coming back to the request that caused them.
#include "platform/desktop/xcb_connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "ui/support.h"

namespace {

TEST(XcbConnection, NamesTheMissingDisplay) {
    auto none = platform::XcbConnection::open(":");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "cannot open the X display :");

    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    ::unsetenv("DISPLAY");
    auto unnamed = platform::XcbConnection::open();
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error().message, "no display found");
}

TEST(XcbConnection, ErrorsComeBackToTheirRequest) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto conn = platform::XcbConnection::open();
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    platform::XcbConnection& x = **conn;

    // A window that does not exist: the property read gives none and a
    // checked request gives BadWindow, and the connection stays usable.
    const xcb_window_t gone = 0x7ffffff0;
    EXPECT_FALSE(x.property(gone, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).has_value());
    EXPECT_EQ(x.check(xcb_map_window_checked(x.get(), gone)), XCB_WINDOW);
    EXPECT_FALSE(x.lost());

    // A property we set on the root reads back.
    const xcb_atom_t name = x.atom("PYRVANE_TEST_PROPERTY");
    ASSERT_NE(name, XCB_ATOM_NONE);
    const std::string value = "hello";
    EXPECT_EQ(x.check(xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, x.root(), name, XCB_ATOM_STRING,
                                                  8, value.size(), value.data())),
              0);
    auto got = x.property(x.root(), name, XCB_ATOM_STRING);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text(), value);
    EXPECT_EQ(got->format, 8);
    xcb_delete_property(x.get(), x.root(), name);
    xcb_flush(x.get());
}

}  // namespace
