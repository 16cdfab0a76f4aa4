// The Show me overlay window's placement on X11 (no window manager): found
// by its title, styled as a tool window that takes no clicks, with an empty
// bounding shape without a compositing manager, shown over the rectangle
// and raised again over a window raised since.
#include <gtest/gtest.h>

#include "os/show/overlay_window.h"
#include "os/window_system.h"
#include "platform/desktop/xcb_connection.h"
#include "support/own_xvfb.h"
#include "support/test_child.h"
#include "support/window_manager.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

int shape_rects(Display* d, Window w, int kind) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    if (rects != nullptr) XFree(rects);
    return count;
}

// The top-most viewable child of the root.
xcb_window_t top_window(platform::XcbConnection& x) {
    auto* tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr);
    xcb_window_t top = 0;
    if (tree == nullptr) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && top == 0; --i) {
        auto* a = xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), children[i]),
                                                  nullptr);
        if (a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE) top = children[i];
        std::free(a);
    }
    std::free(tree);
    return top;
}

TEST(OverlayWindowX11, PlacedOverTheRectangleLettingClicksThroughAndOnTop) {
    if (!desktop_test::in_test_child()) {
        desktop_test::OwnXvfb xvfb("1920x1080x24");
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        desktop_test::rerun_current_test({.env = {{"DISPLAY", xvfb.display()}}});
        return;
    }
    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    const std::string title = "Vesmark Pyrvane · Show me c1";
    EXPECT_FALSE(os::place_overlay_window(**system, title, {0, 0, 1920, 1080}));
    os::WindowOptions options;
    options.title = title;
    options.width = 100;
    options.height = 100;
    options.visible = false;
    options.decorated = false;
    options.transparent = true;
    auto surface = (*system)->open_window(options);
    ASSERT_TRUE(surface.ok());
    GLFWwindow* window = (*surface)->window();
    Display* d = glfwGetX11Display();
    const Window w = glfwGetX11Window(window);

    ASSERT_TRUE(os::place_overlay_window(**system, title, {0.4f, 0.4f, 1919.8f, 1079.7f}));
    int x = -1, y = -1, width = 0, height = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &width, &height);
    EXPECT_EQ((std::array<int, 4>{x, y, width, height}), (std::array<int, 4>{0, 0, 1920, 1080}));
    EXPECT_NE(glfwGetWindowAttrib(window, GLFW_VISIBLE), 0);
    EXPECT_EQ(shape_rects(d, w, ShapeInput), 0);
    EXPECT_EQ(shape_rects(d, w, ShapeBounding), 0);  // no compositing manager

    // Another program's window raised over it: the next placement raises it again.
    auto other = platform::XcbConnection::open();
    ASSERT_TRUE(other.ok());
    const xcb_window_t above = desktop_test::make_window(**other, {.pid = 1u});
    ASSERT_EQ(top_window(**other), above);
    EXPECT_TRUE(os::place_overlay_window(**system, title, {0, 0, 1920, 1080}));
    XSync(d, False);
    EXPECT_EQ(top_window(**other), w);

    EXPECT_TRUE(os::hide_window_by_title(**system, title));
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_VISIBLE), 0);
    EXPECT_FALSE(os::hide_window_by_title(**system, "another"));
}

}  // namespace
