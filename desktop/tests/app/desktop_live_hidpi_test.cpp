// The desktop on a display whose Xft.dpi is 192 (a HiDPI screen: two pixels
// per point), with the real engine and no window manager: started with
// --settings, the Settings window is 1040 x 960 pixels, and its tab bar (no
// live state in it) shows the same pixels as the settings fixture drawn
// with --scale 2, within a small tolerance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/test_child.h"
#include "ui/assets/image.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using desktop_test::write_file;
using namespace std::chrono_literals;

constexpr const char* kSettings = "Vesmark Pyrvane Settings";
// The tab bar's rows at two pixels per point: nothing in it follows live state.
constexpr int kTabBarRows = 96;

std::optional<assets::Image> png_file(const std::filesystem::path& path) {
    const std::string bytes = desktop_test::read_file(path);
    auto img = assets::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!img.ok()) return std::nullopt;
    return std::move(*img);
}

// The share of the first `rows` rows whose colour channels all lie within
// `tolerance` of the other picture's.
double share_alike(const assets::Image& a, const assets::Image& b, int rows, int tolerance) {
    int alike = 0, all = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < a.width; ++x, ++all) {
            const std::uint8_t* p = a.pixel(x, y);
            const std::uint8_t* q = b.pixel(x, y);
            bool near = true;
            for (int c = 0; c < 3; ++c) near = near && std::abs(int(p[c]) - int(q[c])) <= tolerance;
            alike += near ? 1 : 0;
        }
    }
    return all == 0 ? 0 : static_cast<double>(alike) / all;
}

class DesktopLiveHiDpi : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xrdb", "import"})
            if (desktop_test::program_on_path(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        live = std::make_unique<LiveDesktop>(false, "1920x1080x24");
        ASSERT_EQ(live->failure(), "");
        const auto resources = live->dir().path / "resources";
        write_file(resources, "Xft.dpi: 192\n");
        auto merged =
            platform::run_helper({"xrdb", {"-nocpp", "-merge", resources.string()}, {}, {}, 0}, 30s);
        ASSERT_TRUE(merged.ok() && merged->status == 0);
    }
    std::unique_ptr<LiveDesktop> live;
};

TEST_F(DesktopLiveHiDpi, SettingsIsTwicePointsAndDrawsLikeItsFixture) {
    ASSERT_TRUE(live->start({}, {"--settings"}));
    std::optional<LiveRect> rect;
    ASSERT_TRUE(wait_until(
        [&] {
            rect = live->shown_rect(kSettings);
            return rect && rect->width == 1040 && rect->height == 960;
        },
        60s))
        << live->log();

    // The window's own pixels against the fixture's at --scale 2.
    const auto shot = live->dir().path / "settings-window.png";
    const std::string window = std::to_string(live->shown(kSettings).front());
    std::optional<assets::Image> live_picture;
    ASSERT_TRUE(wait_until(
        [&] {
            auto taken = platform::run_helper({"import", {"-window", window, shot.string()}, {}, {}, 0}, 30s);
            live_picture = taken.ok() && taken->status == 0 ? png_file(shot) : std::nullopt;
            return live_picture && live_picture->width == 1040 && live_picture->height == 960;
        },
        30s));
    const auto doc = live->dir().path / "settings.json";
    const auto fixture_png = live->dir().path / "settings-fixture.png";
    write_file(doc, R"({"surface": "settings"})");
    auto drawn =
        desktop_test::run_desktop({"--fixture", doc.string(), "--out", fixture_png.string(), "--scale", "2"});
    ASSERT_EQ(drawn.status, 0u) << drawn.stderr;
    auto fixture_picture = png_file(fixture_png);
    ASSERT_TRUE(fixture_picture);
    ASSERT_EQ(fixture_picture->width, 1040);
    ASSERT_EQ(fixture_picture->height, 960);
    // Text is baked at two pixels per point in both: the rows agree but for
    // rounding.
    bool settled = wait_until(
        [&] {
            auto taken = platform::run_helper({"import", {"-window", window, shot.string()}, {}, {}, 0}, 30s);
            if (taken.ok() && taken->status == 0) live_picture = png_file(shot);
            return live_picture && share_alike(*live_picture, *fixture_picture, kTabBarRows, 6) >= 0.99;
        },
        20s);
    EXPECT_TRUE(settled) << share_alike(*live_picture, *fixture_picture, kTabBarRows, 6) * 100
                         << "% of the tab bar's pixels agree";
}

}  // namespace
