// The Show me overlay on a display of the test's own, over a plain window
// filled blue: the ring's pixels show orange and the rest of the screen
// stays blue; without a compositing manager the window's bounding shape
// holds only the ring, the arrow and the label, and a click on the target
// reaches the window below. Once more under xcompmgr, where the window's
// alpha does the same.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>

#include "app/show/overlay_paint.h"
#include "app/windows/glfw_window_layer.h"
#include "os/engine/piped_child.h"
#include "os/window_system.h"
#include "os/x11/shape.h"
#include "platform/child_starter.h"
#include "platform/desktop/xcb_connection.h"
#include "platform/helper_runner.h"
#include "support/own_xvfb.h"
#include "support/programs.h"
#include "support/test_child.h"

// Last: Xlib's macros clash with names in the headers above.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

extern "C" Display* glfwGetX11Display(void);

namespace {

using app::windows::Rect;
using app::windows::Viewport;
using Rgb = std::array<int, 3>;

constexpr const char* kTitle = "pyrvane overlay test";
const os::DisplayRect kDisplay{0, 0, 1280, 1024};
const Rect kTarget{300, 300, 400, 340};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kOrange{255, 149, 0};

bool near(Rgb a, Rgb b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 3) return false;
    return true;
}

// One pixel of the screen as the X server shows it.
Rgb screen_pixel(platform::XcbConnection& x, int px, int py) {
    auto* reply = xcb_get_image_reply(
        x.get(),
        xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(px),
                      static_cast<std::int16_t>(py), 1, 1, ~0u),
        nullptr);
    if (reply == nullptr) return {-1, -1, -1};
    const std::uint8_t* d = xcb_get_image_data(reply);
    Rgb out{d[2], d[1], d[0]};  // B, G, R, X on a little-endian 24-bit screen
    std::free(reply);
    return out;
}

std::string run(const std::string& program, std::vector<std::string> args) {
    platform::HelperCommand command{program, std::move(args), {}, {}, 0};
    auto out = platform::run_helper(command, std::chrono::seconds(30));
    EXPECT_TRUE(out.ok()) << program;
    if (!out.ok()) return {};
    EXPECT_EQ(out->status, 0u) << program << ": " << out->stderr;
    return out->stdout;
}

TEST(ShowOverlayX11, RingOverABlueWindowWithAndWithoutACompositor) {
    if (!desktop_test::in_test_child()) {
        desktop_test::OwnXvfb xvfb("1280x1024x24");
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        desktop_test::rerun_current_test({.env = {{"DISPLAY", xvfb.display()}}});
        return;
    }
    auto conn = platform::XcbConnection::open();
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    platform::XcbConnection& x = **conn;
    // The window below: the whole screen, blue, taking button presses.
    const xcb_window_t below = xcb_generate_id(x.get());
    const std::uint32_t values[] = {0x0000FF, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, below, x.root(), 0, 0, 1280, 1024, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(x.get(), below);
    xcb_flush(x.get());
    ASSERT_TRUE(desktop_test::wait_until([&] { return near(screen_pixel(x, 5, 5), kBlue); }));

    auto system = os::WindowSystem::start(1.0f);
    ASSERT_TRUE(system.ok()) << system.error().full_text();
    auto layer = app::GlfwWindowLayer::open(**system, {1200, 950});
    ASSERT_TRUE(layer.ok()) << layer.error().full_text();

    app::OverlayTarget target;
    target.title = kTitle;
    target.rect = kTarget;
    target.step = 3;
    target.display = kDisplay;
    target.scale = 1;
    Viewport overlay{Viewport::Kind::Overlay, "pyrvane-overlay test", kTitle, {0, 0, 1280, 1024}, {}, {}};
    overlay.click_through = true;
    // Reduced motion: the ring stands still, so its pixels can be read.
    target.reduced_motion = true;
    std::optional<app::show::OverlayDrawing> drawn;
    overlay.content = [&](const assets::Assets&) {
        auto place = [&](std::string_view title, const os::DisplayRect& on) {
            return (*layer)->place_overlay_window(title, on);
        };
        drawn = app::show::paint_overlay(target, app::Instant{}, place).drawing;
    };
    overlay.visible_spans = [&](int w, int h) {
        return drawn ? app::show::overlay_spans(*drawn, w, h) : std::vector<os::x11_shape::Span>{};
    };
    auto frame = [&] {
        (*system)->poll_events();
        (*layer)->show_viewport(overlay);
        (*layer)->end_frame();
    };

    const app::show::OverlayRing ring = app::show::ring_rect(kDisplay, 1, kTarget, 0);
    const int ring_x = static_cast<int>(ring.ring.x0);
    const int ring_y = static_cast<int>(ring.ring.centre().y);
    auto shows_ring = [&] {
        frame();
        return near(screen_pixel(x, ring_x, ring_y), kOrange) && near(screen_pixel(x, 1000, 150), kBlue) &&
               near(screen_pixel(x, 350, 320), kBlue);
    };
    ASSERT_TRUE(desktop_test::wait_until(shows_ring))
        << "ring " << screen_pixel(x, ring_x, ring_y)[0] << "," << screen_pixel(x, ring_x, ring_y)[1]
        << " far " << screen_pixel(x, 1000, 150)[2];

    // The bounding shape: the spans the painter gave, within the extents of
    // ring, arrow and label.
    const std::string info = run("xwininfo", {"-shape", "-name", kTitle});
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(info, m, std::regex(R"(Window shape extents:\s+(\d+)x(\d+)\+(\d+)\+(\d+))")))
        << info;
    ASSERT_TRUE(drawn);
    const auto spans = app::show::overlay_spans(*drawn, 1280, 1024);
    int x0 = 1280, y0 = 1024, x1 = 0, y1 = 0;
    long area = 0;
    for (const auto& s : spans) {
        x0 = std::min(x0, s.x);
        y0 = std::min(y0, s.y);
        x1 = std::max(x1, s.x + s.width);
        y1 = std::max(y1, s.y + s.height);
        area += static_cast<long>(s.width) * s.height;
    }
    EXPECT_EQ(std::stoi(m[1]), x1 - x0) << info;
    EXPECT_EQ(std::stoi(m[2]), y1 - y0) << info;
    EXPECT_EQ(std::stoi(m[3]), x0) << info;
    EXPECT_EQ(std::stoi(m[4]), y0) << info;
    EXPECT_LT(area, 1280L * 1024 / 20);  // the ring, arrow and label, no more
    const Rect reach{ring.ring.x0 - 6, ring.ring.y0 - 6, ring.label.x1 + 2, ring.label.y1 + 2};
    EXPECT_GE(x0, static_cast<int>(std::min(reach.x0, ring.tail.x - 8)));
    EXPECT_LE(x1, static_cast<int>(std::max({ring.ring.x1 + 7, ring.label.x1 + 2, ring.tail.x + 8})));

    // A click on the target reaches the blue window.
    auto below_pressed = [&] {
        bool pressed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
            if ((e->response_type & 0x7F) == XCB_BUTTON_PRESS) pressed = true;
            std::free(e);
        }
        return pressed;
    };
    run("xdotool", {"mousemove", "350", "320", "click", "1"});
    EXPECT_TRUE(desktop_test::wait_until([&] {
        frame();
        return below_pressed();
    }));

    // Under a compositing manager the window keeps its whole rectangle and
    // its alpha lets the screen through.
    platform::ChildOptions options;
    options.program = "xcompmgr";
    options.streams = platform::ChildStreams::null;
    options.group = platform::ChildGroup::group;
    auto compositor = platform::start_child(options);
    ASSERT_TRUE(compositor.ok()) << compositor.error().full_text();
    struct Stop {
        pid_t pid;
        ~Stop() { os::kill_and_collect(pid); }
    } stop{compositor->pid};
    ASSERT_TRUE(desktop_test::wait_until([&] {
        frame();
        return os::x11_shape::compositor_runs();
    }));
    ASSERT_TRUE(desktop_test::wait_until([&] {
        if (!shows_ring()) return false;
        return run("xwininfo", {"-shape", "-name", kTitle}).find("No window shape defined") !=
               std::string::npos;
    })) << run("xwininfo", {"-shape", "-name", kTitle});
}

}  // namespace
