// The program's own windows found by title, and the tool-window and
// borderless looks as another program (xprop) sees them: without a window
// manager, and under a real one (openbox) on a display of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/window_style.h"
#include "platform/desktop/xcb_connection.h"
#include "platform/helper_runner.h"
#include "support/own_xvfb.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/window_manager.h"
#include "ui/support.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GLFW/glfw3.h>

// Gives the X window id for a GLFW window, which xprop takes as "-id".
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

// Opens a hidden 120x80 window. On failure it records a test failure and returns nullptr.
std::unique_ptr<os::Surface> open(os::WindowSystem& system, const std::string& title,
                                  bool decorated = false) {
    os::WindowOptions options;
    options.title = title;
    options.width = 120;
    options.height = 80;
    options.visible = false;
    options.decorated = decorated;
    auto surface = system.open_window(options);
    EXPECT_TRUE(surface.ok()) << surface.error().full_text();
    return surface.ok() ? std::move(*surface) : nullptr;
}

// Shows the window without moving the focus.
void show(os::Surface& surface) {
    // GLFW reads this attribute when the window is shown, so it must be set before glfwShowWindow.
    glfwSetWindowAttrib(surface.window(), GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwShowWindow(surface.window());
}

// On failure it returns the error text instead of properties, so has() checks fail and the message
// appears in the assertion output.
std::string xprop(GLFWwindow* window) {
    platform::HelperCommand command{"xprop", {"-id", std::to_string(glfwGetX11Window(window))}, {}, {}, 0};
    auto out = platform::run_helper(command, std::chrono::seconds(30));
    if (!out.ok()) return "xprop failed: " + out.error().full_text();
    return out->stdout;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The line xprop prints when the window's input hint is off.
constexpr const char* kNoInput = "Client accepts input or input focus: False";

// A tool window needs all four: kept above, skipped by taskbar and pager, and typed as a utility.
bool tool_window_seen(const std::string& props) {
    return has(props, "_NET_WM_STATE_ABOVE") && has(props, "_NET_WM_STATE_SKIP_TASKBAR") &&
           has(props, "_NET_WM_STATE_SKIP_PAGER") && has(props, "_NET_WM_WINDOW_TYPE_UTILITY");
}

TEST(WindowStyle, FindOwnWindowByTitle) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    std::string smile;
    // 128 emoji make 256 UTF-16 units, the same length as the 256-'a' title.
    for (int i = 0; i < 128; ++i) smile += "\xF0\x9F\x98\x80";  // four bytes, two UTF-16 units
    // Two equal titles check which one is found first. The lengths sit at and just past 256 units,
    // and 300 stray lead bytes count as 300 units, well past the limit.
    const std::vector<std::string> titles = {
        "Pyrvane Panel",
        "Pyrvane Panel",
        "Pyrvane panel",
        std::string(256, 'a'),
        std::string(257, 'a'),
        smile,
        smile + "\xF0\x9F\x98\x80",
        std::string(300, '\xE2'),
    };
    std::vector<std::unique_ptr<os::Surface>> windows;
    // Windows are opened in the order of titles, so a row's index names the window by position.
    for (const std::string& t : titles) windows.push_back(open(**system, t));
    ASSERT_EQ(windows.size(), titles.size());

    struct Row {
        const char* name;
        std::string title;
        std::optional<std::size_t> want;  // the index of the window found
    };
    const std::vector<Row> rows = {
        {"find-1 two with one title: the first opened", "Pyrvane Panel", 0},
        {"find-2 case counts", "Pyrvane panel", 2},
        {"find-3 a prefix is not the title", "Pyrvane Pane", std::nullopt},
        {"find-4 empty", "", std::nullopt},
        {"find-5 256 units", std::string(256, 'a'), 3},
        {"find-6 257 units never match", std::string(257, 'a'), std::nullopt},
        {"find-7 256 units in surrogate pairs", smile, 5},
        {"find-8 258 units in surrogate pairs", smile + "\xF0\x9F\x98\x80", std::nullopt},
        {"find-9 300 stray bytes count one unit each", std::string(300, '\xE2'), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GLFWwindow* found = os::find_own_window(**system, row.title);
        if (!row.want) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, windows[*row.want]->window());
        }
        // style_borderless_window succeeds exactly when find_own_window finds a window.
        EXPECT_EQ(os::style_borderless_window(**system, row.title), row.want.has_value());
    }
    // Once the first is closed, the second of the same title is found.
    windows[0].reset();
    EXPECT_EQ(os::find_own_window(**system, "Pyrvane Panel"), windows[1]->window());
    EXPECT_FALSE(os::style_tool_window(**system, "no such window", false));
}

// Without a window manager the states are written on the windows.
TEST(WindowStyle, ToolWindowWithoutManager) {
    // The parent only starts a private Xvfb and reruns this test as a child with DISPLAY pointing
    // at it. The child does the real work.
    if (!desktop_test::in_test_child()) {
        desktop_test::OwnXvfb xvfb;
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        desktop_test::rerun_current_test({.env = {{"DISPLAY", xvfb.display()}}});
        return;
    }
    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    auto hidden = open(**system, "hidden tool");
    auto shown = open(**system, "shown tool");
    auto taking = open(**system, "tool taking focus");
    auto framed = open(**system, "framed", true);
    show(*shown);
    show(*taking);
    show(*framed);

    // Baselines before styling: the shown window accepts input and the framed one has no Motif
    // hints yet.
    EXPECT_FALSE(has(xprop(shown->window()), kNoInput));
    EXPECT_FALSE(has(xprop(framed->window()), "_MOTIF_WM_HINTS"));
    // The last argument says whether the tool window should still take focus. False turns the
    // input hint off; true leaves it on.
    ASSERT_TRUE(os::style_tool_window(**system, "hidden tool", false));
    ASSERT_TRUE(os::style_tool_window(**system, "shown tool", false));
    ASSERT_TRUE(os::style_tool_window(**system, "tool taking focus", true));
    ASSERT_TRUE(os::style_borderless_window(**system, "framed"));

    // Without a manager the states are written directly, so even the never-shown window carries
    // them.
    for (os::Surface* s : {hidden.get(), shown.get()}) {
        const std::string props = xprop(s->window());
        EXPECT_TRUE(tool_window_seen(props)) << props;
        EXPECT_TRUE(has(props, kNoInput)) << props;
    }
    const std::string taking_props = xprop(taking->window());
    EXPECT_TRUE(tool_window_seen(taking_props)) << taking_props;
    EXPECT_FALSE(has(taking_props, kNoInput)) << taking_props;

    // Styling again, now taking the focus: the input hint stays off, and the
    // states are not written twice.
    ASSERT_TRUE(os::style_tool_window(**system, "shown tool", true));
    // The rfind check confirms _NET_WM_STATE_ABOVE appears only once, so restyling did not append
    // the state a second time.
    const std::string again = xprop(shown->window());
    EXPECT_TRUE(has(again, kNoInput)) << again;
    EXPECT_EQ(again.find("_NET_WM_STATE_ABOVE"), again.rfind("_NET_WM_STATE_ABOVE")) << again;

    const std::string framed_props = xprop(framed->window());
    // Expects the exact hints value that borderless styling writes: first word 0x2, the rest zero.
    EXPECT_TRUE(has(framed_props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0"))
        << framed_props;
}

// Under a window manager the states are asked of it, and it sets them.
TEST(WindowStyle, ToolWindowUnderOpenbox) {
    // Xvfb and openbox are kept in scope here while the child reruns the test against that
    // display.
    if (!desktop_test::in_test_child()) {
        desktop_test::OwnXvfb xvfb;
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        desktop_test::TempDir tmp;
        desktop_test::Openbox openbox(xvfb.display(), tmp.path / "home");
        ASSERT_TRUE(openbox.failure().empty()) << openbox.failure();
        desktop_test::rerun_current_test({.env = {{"DISPLAY", xvfb.display()}}});
        return;
    }
    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    auto tool = open(**system, "managed tool");
    show(*tool);
    // Managed: the manager has put its WM_STATE on the window.
    ASSERT_TRUE(desktop_test::wait_until([&] {
        (*system)->poll_events();
        return has(xprop(tool->window()), "WM_STATE(WM_STATE)");
    }));
    // Baseline: once managed but not yet styled, the window has no skip-pager state, so the later
    // check proves the styling.
    EXPECT_FALSE(has(xprop(tool->window()), "_NET_WM_STATE_SKIP_PAGER"));

    ASSERT_TRUE(os::style_tool_window(**system, "managed tool", false));
    std::string props;
    // With a manager the states are requests it applies later, hence the wait instead of a single
    // read.
    EXPECT_TRUE(desktop_test::wait_until([&] {
        (*system)->poll_events();
        props = xprop(tool->window());
        return tool_window_seen(props);
    })) << props;
    // The input hint is set by the program itself, so it is off even under a manager.
    EXPECT_TRUE(has(props, kNoInput)) << props;
}

}  // namespace
