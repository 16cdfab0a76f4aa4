// Screen capture: the rectangle checks and the Show me picture without a
// display; then, each on an Xvfb of the test's own, known colours captured
// and saved as PNG, two monitors with the pointer on the second, rectangles
// partly or wholly off the screen, and the monitor rectangles with a work
// area.
#include "os/screen_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <thread>

#include "os/monitor_rects.h"
#include "platform/desktop/x11_screen.h"
#include "support/private_xvfb.h"
#include "support/temp_dir.h"
#include "ui/assets/image.h"

namespace {

using desktop_test::ColourRect;
using desktop_test::ColourWindows;
using desktop_test::env_of;
using desktop_test::PrivateXvfb;
using os::DisplayBounds;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each case must fail before any display is looked for. env_of({}) is given no variables, so no
// DISPLAY is set, and a rectangle that passed every check ends with "no display found". That is
// how the two 8000 x 8000 cases show they got past the size checks. An empty size is caught first,
// then the pixel limit: 8000 x 8000 is 64,000,000 pixels, while 8001 x 8000 is 64,008,000.
TEST(ScreenCapture, RectangleIsCheckedBeforeTheDisplay) {
    struct Case {
        const char* name;
        DisplayBounds bounds;
        const char* want;
    };
    // Worked examples. With 0.2 to 0.9 both edges truncate to 0, which leaves a width of 0. A NaN
    // right edge yields a zero width, not a huge one. Infinite edges and the ±3e9 span exceed the
    // limit, so they are refused as too large rather than treated as empty.
    const Case cases[] = {
        {"right equal to left", {100, 0, 100, 1080}, "the display has no size"},
        {"bottom above top", {0, 500, 1920, 400}, "the display has no size"},
        {"NaN everywhere", {kNaN, kNaN, kNaN, kNaN}, "the display has no size"},
        {"NaN right: zero width", {0, 0, kNaN, 1080}, "the display has no size"},
        {"negative and empty", {-200, -200, -300, -100}, "the display has no size"},
        {"fractions truncate to nothing", {0.2f, 0, 0.9f, 10}, "the display has no size"},
        {"8000 x 8000 passes the limit", {0, 0, 8000, 8000}, "no display found"},
        {"8000 x 8000 left of the origin", {-8000, -8000, 0, 0}, "no display found"},
        {"8001 x 8000", {0, 0, 8001, 8000}, "The display is too large to capture safely"},
        {"saturated to the whole range", {-3e9f, 0, 3e9f, 1}, "The display is too large to capture safely"},
        {"infinite right", {0, 0, kInf, 1}, "The display is too large to capture safely"},
        {"minus infinite left", {-kInf, 0, 0, 1}, "The display is too large to capture safely"},
    };
    const auto no_display = env_of({});
    for (const Case& c : cases) {
        auto got = os::capture_display(c.bounds, no_display);
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().message, c.want) << c.name;
    }
}

// Every environment goes to all four entry points, and they must agree: the three capture calls
// with the same message, and monitor_rects with an empty list. No server is expected at ":9999".
// Once a Wayland session type or WAYLAND_DISPLAY is also set, the message changes to the Linux one
// even though DISPLAY is still there.
TEST(ScreenCapture, WaylandAndMissingDisplays) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* want;
    };
    const Case cases[] = {
        {"no DISPLAY", {}, "no display found"},
        {"empty DISPLAY", {{"DISPLAY", ""}}, "no display found"},
        {"an X11 session without DISPLAY", {{"XDG_SESSION_TYPE", "x11"}}, "no display found"},
        {"a display nobody serves", {{"DISPLAY", ":9999"}}, "no display found"},
        {"a Wayland session",
         {{"DISPLAY", ":9999"}, {"XDG_SESSION_TYPE", "wayland"}},
         "Linux couldn't capture the screen"},
        {"a Wayland display",
         {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "Linux couldn't capture the screen"},
    };
    for (const Case& c : cases) {
        // The four checks share one trace, so any failure in this loop body names its case.
        SCOPED_TRACE(c.name);
        const auto env = env_of(c.env);
        auto one = os::capture_display({0, 0, 100, 100}, env);
        ASSERT_FALSE(one.ok());
        EXPECT_EQ(one.error().message, c.want);
        auto under = os::display_under_pointer(env);
        ASSERT_FALSE(under.ok());
        EXPECT_EQ(under.error().message, c.want);
        auto saved = os::save_screenshot(env);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, c.want);
        EXPECT_TRUE(os::monitor_rects(os::MonitorArea::Full, env).empty());
    }
}

// The longer side becomes 1600 and the other side follows in proportion, so small pictures are
// enlarged too: 1280 x 720 gives 1600 x 900. For 1000 x 3000, the width is 1000 * 1600 / 3000 =
// 533.3, which gives 533. A side never drops to 0: 1 x 3000 keeps width 1, though 1600 / 3000 is
// about 0.53.
TEST(ScreenCapture, ShowPictureFitsIntoSixteenHundred) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    const Case cases[] = {
        {1280, 720, 1600, 900},   {3840, 2160, 1600, 900},  {1000, 3000, 533, 1600}, {1600, 1600, 1600, 1600},
        {800, 800, 1600, 1600},   {1920, 1080, 1600, 900},  {1, 3000, 1, 1600},      {3000, 1, 1600, 1},
        {8000, 8000, 1600, 1600}, {2560, 1600, 1600, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::show_picture_size(c.w, c.h), (os::PictureSize{c.want_w, c.want_h}))
            << c.w << "x" << c.h;
}

// A picture whose left half is red and right half blue.
os::CapturedPicture halves(std::uint32_t w, std::uint32_t h) {
    // Green stays 0 from the resize and is never written. For an odd width, the middle column goes
    // blue: with w = 5, w / 2 = 2, so columns 0 and 1 are red and columns 2 to 4 are blue.
    os::CapturedPicture p;
    p.width = w;
    p.height = h;
    // The byte count is computed in std::size_t rather than in the 32-bit width type.
    p.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
            px[0] = x < w / 2 ? 255 : 0;
            px[2] = x < w / 2 ? 0 : 255;
            px[3] = 255;
        }
    return p;
}

// The display origin (1920, -40) and the scale 1.5 must come back unchanged. The pixels are
// resized to the show size and encoded. The encoded bytes are kept in the field named png, and the
// test expects them to begin with the JPEG marker.
TEST(ScreenCapture, ShowPictureIsScaledAndJpegEncoded) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    const Case cases[] = {{1280, 720, 1600, 900}, {3840, 2160, 1600, 900}, {1000, 3000, 533, 1600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const os::DisplayRect display{1920, -40, static_cast<float>(c.w), static_cast<float>(c.h)};
        auto got = os::prepare_show_capture(halves(c.w, c.h), display, 1.5f);
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(got->width, c.want_w);
        EXPECT_EQ(got->height, c.want_h);
        EXPECT_EQ(got->rgba.size(), std::size_t{c.want_w} * c.want_h * 4);
        EXPECT_EQ(got->display.x, 1920);
        EXPECT_EQ(got->display.y, -40);
        EXPECT_EQ(got->scale, 1.5f);
        // This assertion guarantees that the reads of bytes 0 and 1 below are in bounds.
        ASSERT_GE(got->png.size(), 3u);
        EXPECT_EQ(got->png[0], 0xFF);  // a JPEG's start-of-image marker
        EXPECT_EQ(got->png[1], 0xD8);
        // Decoding the bytes back shows they form a whole image of the scaled size, not just a
        // valid header.
        auto decoded = assets::decode(got->png);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(decoded->width, static_cast<int>(c.want_w));
        EXPECT_EQ(decoded->height, static_cast<int>(c.want_h));
        // Away from the seam each half keeps its colour, in the pixels and in the JPEG.
        const int y = decoded->height / 2;
        // The samples sit at a quarter and three quarters of the width on the middle row, away
        // from the seam where scaling and JPEG blocks blend the colours. For 1600 x 900 these are
        // x 400 and 1200 at y 450. JPEG is lossy, so the decoded pixels may be 8 off. The scaled
        // RGBA pixels must be exact.
        for (const auto& [x, red, blue] :
             {std::tuple{decoded->width / 4, 255, 0}, {decoded->width * 3 / 4, 0, 255}}) {
            const std::uint8_t* j = decoded->pixel(x, y);
            EXPECT_NEAR(j[0], red, 8);
            EXPECT_NEAR(j[2], blue, 8);
            // want_w is the row stride of the scaled pixels.
            const std::uint8_t* s = &got->rgba[(static_cast<std::size_t>(y) * c.want_w + x) * 4];
            EXPECT_EQ(s[0], red);
            EXPECT_EQ(s[2], blue);
        }
    }
}

TEST(ScreenCapture, ShowPictureLimits) {
    // The pixel limit comes before the pixels are looked at: 8001 x 8000 is
    // refused, 8000 x 8000 passes it (and is then found incomplete).
    os::CapturedPicture over;
    over.width = 8001;
    over.height = 8000;
    // Both pictures have a size but an empty rgba, so only the size decides which message comes
    // first.
    auto refused = os::prepare_show_capture(over, {}, 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The display is too large to capture safely");
    os::CapturedPicture at;
    at.width = 8000;
    at.height = 8000;
    auto passed = os::prepare_show_capture(at, {}, 1);
    ASSERT_FALSE(passed.ok());
    EXPECT_EQ(passed.error().message, "the captured picture is incomplete");
    // A default picture is 0 x 0, so it fails as having no size before any other check.
    auto empty = os::prepare_show_capture(os::CapturedPicture{}, {}, 1);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "the display has no size");
}

// [The tests below run an Xvfb of their own.]

std::unique_ptr<PrivateXvfb> start_xvfb(int width, int height, int depth) {
    // Returning null instead of failing lets each test skip on machines that cannot run Xvfb.
    auto x = PrivateXvfb::start(width, height, depth);
    if (!x.ok()) return nullptr;
    return std::move(*x);
}

using Rgba = std::array<std::uint8_t, 4>;
// All colours are fully opaque, because the checks compare all four bytes, alpha included.
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kYellow{255, 255, 0, 255}, kMagenta{255, 0, 255, 255},
    kCyan{0, 255, 255, 255};

struct Spot {
    std::uint32_t x, y;
    Rgba colour;
};

// width is the row stride in pixels. The callers assert the picture's size before this, so the
// spots they pass lie inside it.
void expect_spots(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                  std::initializer_list<Spot> spots) {
    for (const Spot& s : spots) {
        const std::uint8_t* p = &rgba[(std::size_t{s.y} * width + s.x) * 4];
        EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), s.colour) << "at " << s.x << "," << s.y;
    }
}

// The window colours use only 0 and full intensity in each channel. So even where a pixel is not
// one byte per channel, they must convert back to exactly 0 and 255.
TEST(ScreenCapture, SavesTheDisplayWithItsColoursAsPng) {
    // The usual depth, and two whose pixels are not bytes of colour.
    for (int depth : {24, 16, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        auto xvfb = start_xvfb(1920, 1080, depth);
        // GTEST_SKIP returns from the whole test, so a failed start also skips the depths still to
        // come.
        if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
        auto conn = platform::XcbConnection::open(xvfb->display());
        ASSERT_TRUE(conn.ok()) << conn.error().message;
        // Four quadrants, and single pixels in two corners.
        ColourWindows windows(**conn, {{0, 0, 960, 540, 255, 0, 0},
                                       {960, 0, 960, 540, 0, 255, 0},
                                       {0, 540, 960, 540, 0, 0, 255},
                                       {960, 540, 960, 540, 255, 255, 255},
                                       {0, 0, 1, 1, 255, 255, 0},
                                       {1919, 1079, 1, 1, 255, 0, 255}});
        desktop_test::TempDir home;
        // XDG_DATA_HOME points at the temporary folder, so the screenshot is written where the
        // test can find it, and it goes away with the folder.
        const auto env = env_of({{"DISPLAY", xvfb->display()}, {"XDG_DATA_HOME", home.path.string()}});
        auto path = os::save_screenshot(env);
        ASSERT_TRUE(path.ok()) << path.error().full_text();
        EXPECT_EQ(path->parent_path(), home.path / "Vesmark Pyrvane" / "screenshots");
        // The file name must be a lowercase version-4 UUID: the third group starts with 4, and the
        // fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(
            path->filename().string(),
            std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png")))
            << path->filename();
        const std::string bytes = desktop_test::read_file(*path);
        // read_file returns a string, so its chars are viewed as bytes for decode.
        auto img =
            assets::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(img.ok()) << img.error().message;
        ASSERT_EQ(img->width, 1920);
        ASSERT_EQ(img->height, 1080);
        // The one-pixel windows were created last and lie over the quadrants. So (0,0) and
        // (1919,1079) show their colours, while their neighbours (1,0) and (1918,1079) still show
        // the quadrants. Columns 959/960 and rows 539/540 check that the quadrant edges land
        // exactly.
        expect_spots(img->rgba, 1920,
                     {{0, 0, kYellow},
                      {1, 0, kRed},
                      {959, 539, kRed},
                      {960, 0, kGreen},
                      {1919, 539, kGreen},
                      {0, 540, kBlue},
                      {959, 1079, kBlue},
                      {960, 540, kWhite},
                      {1918, 1079, kWhite},
                      {1919, 1079, kMagenta}});
        // A second screenshot is a new file.
        auto again = os::save_screenshot(env);
        ASSERT_TRUE(again.ok());
        EXPECT_NE(*again, *path);
    }
}

TEST(ScreenCapture, RectanglesPartlyOrWhollyOffTheScreen) {
    auto xvfb = start_xvfb(1920, 1080, 24);
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
    auto conn = platform::XcbConnection::open(xvfb->display());
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    // Cyan covers the whole screen, so any black in a capture can only come from outside the
    // screen.
    ColourWindows windows(**conn, {{0, 0, 1920, 1080, 0, 255, 255}});
    const auto env = env_of({{"DISPLAY", xvfb->display()}});

    // Over the bottom-right corner: the part beyond the screen is black.
    auto corner = os::capture_display({1820, 1030, 2020, 1130}, env);
    ASSERT_TRUE(corner.ok()) << corner.error().full_text();
    ASSERT_EQ(corner->width, 200u);
    ASSERT_EQ(corner->height, 100u);
    expect_spots(corner->rgba, 200,
                 {{0, 0, kCyan}, {99, 49, kCyan}, {100, 0, kBlack}, {0, 50, kBlack}, {199, 99, kBlack}});
    // Left of and above the origin.
    auto before = os::capture_display({-10, -10, 10, 10}, env);
    ASSERT_TRUE(before.ok()) << before.error().full_text();
    expect_spots(before->rgba, 20, {{0, 0, kBlack}, {9, 9, kBlack}, {10, 10, kCyan}, {19, 19, kCyan}});
    // Nothing of the screen: no black picture pretends to be one.
    for (const DisplayBounds& off :
         {DisplayBounds{5000, 5000, 5100, 5100}, DisplayBounds{-300, 0, -100, 100}}) {
        // One rectangle lies wholly beyond the 1920 x 1080 screen, the other wholly left of x 0.
        // Both must fail rather than return an all-black picture.
        auto none = os::capture_display(off, env);
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().message, "Linux couldn't capture the screen");
    }
}

TEST(ScreenCapture, PointerOnTheSecondMonitorCapturesItWhole) {
    auto xvfb = start_xvfb(3200, 1080, 24);
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
    // A 1920 x 1080 monitor on the screen's output, a 1280 x 1024 one right of it.
    ASSERT_TRUE(xvfb->run("xrandr", {"--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}).ok());
    ASSERT_TRUE(xvfb->run("xrandr", {"--setmonitor", "right", "1280/338x1024/270+1920+0", "none"}).ok());
    auto conn = platform::XcbConnection::open(xvfb->display());
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    ColourWindows windows(**conn, {{0, 0, 1920, 1080, 255, 0, 0},
                                   {1920, 0, 1280, 1024, 0, 255, 0},
                                   {1920, 1024, 1280, 56, 0, 0, 255},  // on no monitor
                                   {3199, 1023, 1, 1, 255, 255, 255}});
    desktop_test::TempDir home;
    const auto env = env_of({{"DISPLAY", xvfb->display()}, {"XDG_DATA_HOME", home.path.string()}});

    // x11_pointer confirms the move before any capture, so a failure here points at xdotool rather
    // than at the capture.
    ASSERT_TRUE(xvfb->run("xdotool", {"mousemove", "2500", "500"}).ok());
    ASSERT_EQ(platform::x11_pointer(**conn), (std::pair<std::int64_t, std::int64_t>{2500, 500}));
    auto second = os::display_under_pointer(env);
    ASSERT_TRUE(second.ok()) << second.error().full_text();
    // The right edge 3200 is 1920 + 1280, and the bottom edge 1024 is the second monitor's height,
    // not the screen's 1080.
    EXPECT_EQ(second->display.left, 1920);
    EXPECT_EQ(second->display.top, 0);
    EXPECT_EQ(second->display.right, 3200);
    EXPECT_EQ(second->display.bottom, 1024);
    ASSERT_EQ(second->picture.width, 1280u);
    ASSERT_EQ(second->picture.height, 1024u);
    // The white pixel at screen (3199,1023) is the second monitor's last pixel, so its neighbours
    // (1278,0) and (0,1023) must still be green.
    expect_spots(second->picture.rgba, 1280,
                 {{0, 0, kGreen}, {1278, 0, kGreen}, {0, 1023, kGreen}, {1279, 1023, kWhite}});
    // save_screenshot also takes the monitor under the pointer, so the file is 1280 x 1024 and not
    // the whole 3200 x 1080 screen.
    auto saved = os::save_screenshot(env);
    ASSERT_TRUE(saved.ok()) << saved.error().full_text();
    const std::string bytes = desktop_test::read_file(*saved);
    auto img = assets::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->width, 1280);
    EXPECT_EQ(img->height, 1024);

    // Below the second monitor, on no monitor: the nearest is the second.
    ASSERT_TRUE(xvfb->run("xdotool", {"mousemove", "2500", "1070"}).ok());
    auto below = os::display_under_pointer(env);
    ASSERT_TRUE(below.ok()) << below.error().full_text();
    EXPECT_EQ(below->picture.width, 1280u);

    // The point (10,10) lies on the first monitor, so its full 1920 x 1080 red picture is
    // expected.
    ASSERT_TRUE(xvfb->run("xdotool", {"mousemove", "10", "10"}).ok());
    auto first = os::display_under_pointer(env);
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_EQ(first->picture.width, 1920u);
    EXPECT_EQ(first->picture.height, 1080u);
    expect_spots(first->picture.rgba, 1920, {{0, 0, kRed}, {1919, 1079, kRed}});
}

TEST(ScreenCapture, ThreadsCaptureAtOnceOnConnectionsOfTheirOwn) {
    auto xvfb = start_xvfb(1280, 720, 24);
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
    auto conn = platform::XcbConnection::open(xvfb->display());
    ASSERT_TRUE(conn.ok()) << conn.error().message;
    ColourWindows windows(**conn, {{0, 0, 1280, 720, 255, 0, 255}});
    const auto env = env_of({{"DISPLAY", xvfb->display()}});
    constexpr int kThreads = 4;
    // Each slot starts as an error, so a thread that never stored a result fails the ok check.
    std::vector<pv::Result<os::DisplayCapture>> results(kThreads, pv::Error("not run"));
    {
        // The jthreads join when this block ends, so the results are read only after every thread
        // has finished. Each thread writes only its own slot, so no lock is needed.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round)
                    results[static_cast<std::size_t>(i)] = os::display_under_pointer(env);
            });
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ(r->picture.width, 1280u);
        expect_spots(r->picture.rgba, 1280, {{0, 0, kMagenta}, {1279, 719, kMagenta}});
    }
}

bool same(const DisplayBounds& a, const DisplayBounds& b) {
    // The edges are compared exactly, which works here because every expected edge is a whole
    // number.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Before any xrandr call, Xvfb shows one monitor covering the 3200 x 1080 screen. With no
// _NET_WORKAREA set, Work gives the same rectangle as Full.
TEST(ScreenCapture, MonitorRectanglesPrimaryFirstWithTheirWorkAreas) {
    auto xvfb = start_xvfb(3200, 1080, 24);
    if (!xvfb) GTEST_SKIP() << "Xvfb cannot start";
    const auto env = env_of({{"DISPLAY", xvfb->display()}});
    // One monitor, no work area: the screen, either way.
    for (auto area : {os::MonitorArea::Full, os::MonitorArea::Work}) {
        const auto one = os::monitor_rects(area, env);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_TRUE(same(one[0], {0, 0, 3200, 1080}));
    }

    // The second monitor is the primary one.
    ASSERT_TRUE(xvfb->run("xrandr", {"--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}).ok());
    // The '*' makes "right" the primary monitor, so it must come first in both lists even though
    // it lies right of the other.
    ASSERT_TRUE(xvfb->run("xrandr", {"--setmonitor", "*right", "1280/338x1024/270+1920+0", "none"}).ok());
    // The test plays the window manager: two desktops, a panel on top of
    // the current (second) one.
    auto conn = platform::XcbConnection::open(xvfb->display());
    ASSERT_TRUE(conn.ok());
    platform::XcbConnection& x = **conn;
    // _NET_WORKAREA holds x, y, width and height for each desktop, so these 8 values cover 2
    // desktops. Desktop 1 starts at y 40 with height 1040. The right monitor clipped to it is
    // 1920,40 to 3200,1024, and the left one is 0,40 to 1920,1080.
    const std::uint32_t areas[] = {0, 0, 3200, 1080, 0, 40, 3200, 1040};
    const std::uint32_t current = 1;
    // x.check returning 0 means the X server accepted the change. The properties are set on the
    // root window, as a window manager would set them.
    ASSERT_EQ(x.check(xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, x.root(),
                                                  x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 8, areas)),
              0);
    ASSERT_EQ(x.check(xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, x.root(),
                                                  x.atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                                                  &current)),
              0);
    const auto full = os::monitor_rects(os::MonitorArea::Full, env);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_TRUE(same(full[0], {1920, 0, 3200, 1024}));
    EXPECT_TRUE(same(full[1], {0, 0, 1920, 1080}));
    const auto work = os::monitor_rects(os::MonitorArea::Work, env);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_TRUE(same(work[0], {1920, 40, 3200, 1024}));
    EXPECT_TRUE(same(work[1], {0, 40, 1920, 1080}));

    // A work area that misses a monitor leaves it whole; a short property is ignored.
    const std::uint32_t left_only[] = {0, 0, 1920, 1080};
    ASSERT_EQ(
        x.check(xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_WORKAREA"),
                                            XCB_ATOM_CARDINAL, 32, 4, left_only)),
        0);
    const auto missed = os::monitor_rects(os::MonitorArea::Work, env);
    ASSERT_EQ(missed.size(), 2u);
    EXPECT_TRUE(same(missed[0], {1920, 0, 3200, 1024}));
    EXPECT_TRUE(same(missed[1], {0, 0, 1920, 1080}));
    // Two values are fewer than one x, y, width, height group, and the left monitor is expected to
    // stay whole.
    ASSERT_EQ(
        x.check(xcb_change_property_checked(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_WORKAREA"),
                                            XCB_ATOM_CARDINAL, 32, 2, left_only)),
        0);
    const auto shortened = os::monitor_rects(os::MonitorArea::Work, env);
    ASSERT_EQ(shortened.size(), 2u);
    EXPECT_TRUE(same(shortened[1], {0, 0, 1920, 1080}));
}

}  // namespace
