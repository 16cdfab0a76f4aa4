// A click-through window has an empty X11 input shape, and clicks over it
// reach the window under it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/windows/x11_window_state.h"
#include "os/window_system.h"
#include "platform/desktop/xcb_connection.h"
#include "platform/helper_runner.h"
#include "support/own_xvfb.h"
#include "support/programs.h"
#include "support/test_child.h"
#include "ui/support.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

// Declared with C linkage so the X11 display and window id behind a GLFW window can be read.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

// A hidden, undecorated window starts with one input-shape rectangle covering it, and after
// set_click_through it has none. XShapeGetRectangles returns its own list, which XFree releases.
TEST(ClickThrough, EmptyInputShape) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    os::WindowOptions options;
    options.title = "click-through test";
    options.width = 200;
    options.height = 100;
    options.visible = false;
    options.decorated = false;
    auto surface = (*system)->open_window(options);
    ASSERT_TRUE(surface.ok());
    GLFWwindow* window = (*surface)->window();
    Display* display = glfwGetX11Display();
    Window xid = glfwGetX11Window(window);
    // Out values of XShapeGetRectangles: the number of rectangles and their ordering.
    int count = 0, ordering = 0;
    XRectangle* before = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 1);  // the whole window takes input
    if (before != nullptr) XFree(before);
    ASSERT_TRUE(app::set_click_through(window));
    XRectangle* after = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (after != nullptr) XFree(after);
}

// Clicks over a click-through window reach the window under it; before, the
// window itself took them. On a display of the test's own: the pointer moves.
TEST(ClickThrough, ClickReachesTheWindowBelow) {
    // The outer run starts an Xvfb of its own and reruns only this test in a child with DISPLAY
    // pointing at it. The pointer that xdotool moves is then on that display alone. The child
    // takes the other branch and does the work.
    if (!desktop_test::in_test_child()) {
        desktop_test::OwnXvfb xvfb;
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        desktop_test::rerun_current_test({.env = {{"DISPLAY", xvfb.display()}}});
        return;
    }
    auto conn = platform::XcbConnection::open();
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    platform::XcbConnection& x = **conn;
    // The window below, taking button presses.
    const xcb_window_t below = xcb_generate_id(x.get());
    const std::uint32_t mask[] = {XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, below, x.root(), 0, 0, 400, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual, XCB_CW_EVENT_MASK, mask);
    xcb_map_window(x.get(), below);
    xcb_flush(x.get());

    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    os::WindowOptions options;
    options.title = "click-through over a window";
    options.width = 200;
    options.height = 200;
    options.visible = false;
    options.decorated = false;
    auto surface = (*system)->open_window(options);
    ASSERT_TRUE(surface.ok());
    GLFWwindow* window = (*surface)->window();
    // Sticky buttons keep a press reported as GLFW_PRESS until it is read, even though xdotool
    // releases the button at once.
    glfwSetInputMode(window, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
    // The window is placed at 0,0 over the lower window, so the point 50,50 lies on both; it is
    // shown without taking focus.
    glfwSetWindowPos(window, 0, 0);
    glfwSetWindowAttrib(window, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwShowWindow(window);
    const xcb_window_t top = static_cast<xcb_window_t>(glfwGetX11Window(window));
    // The test waits until the window is viewable, since a click before that would land on the
    // lower window. Each XCB reply is freed with free.
    ASSERT_TRUE(desktop_test::wait_until([&] {
        auto* attrs =
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), top), nullptr);
        bool viewable = attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        return viewable;
    }));

    auto click = [] {
        // Moves the pointer to 50,50 and clicks button 1, allowing xdotool up to 30 s.
        platform::HelperCommand command{"xdotool", {"mousemove", "50", "50", "click", "1"}, {}, {}, 0};
        auto out = platform::run_helper(command, std::chrono::seconds(30));
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        ASSERT_EQ(out->status, 0u) << out->stderr;
    };
    // Drains every queued XCB event and reports whether any was a button press. 0x7F masks off the
    // bit that marks sent events.
    auto below_pressed = [&] {
        bool pressed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
            if ((e->response_type & 0x7F) == XCB_BUTTON_PRESS) pressed = true;
            std::free(e);
        }
        return pressed;
    };

    // The window takes the click itself.
    click();
    EXPECT_TRUE(desktop_test::wait_until([&] {
        (*system)->poll_events();
        return glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    }));
    // The lower window got no press while the top window still took input.
    EXPECT_FALSE(below_pressed());

    // Click-through: the same click lands on the window below.
    ASSERT_TRUE(app::set_click_through(window));
    click();
    EXPECT_TRUE(desktop_test::wait_until(below_pressed));
    (*system)->poll_events();
    // After click-through the top window saw no press at all.
    EXPECT_EQ(glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT), GLFW_RELEASE);
}

}  // namespace
