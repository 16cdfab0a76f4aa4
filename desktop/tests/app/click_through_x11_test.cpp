// A click-through window has an empty X11 input shape.
#include <gtest/gtest.h>

#include "app/x11_window_state.h"
#include "os/window_system.h"
#include "ui/support.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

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
    int count = 0, ordering = 0;
    XRectangle* before = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 1);  // the whole window takes input
    if (before != nullptr) XFree(before);
    ASSERT_TRUE(app::set_click_through(window));
    XRectangle* after = XShapeGetRectangles(display, xid, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (after != nullptr) XFree(after);
}

}  // namespace
