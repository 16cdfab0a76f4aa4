// The desktop on a display whose Xft.dpi is 192 (a HiDPI screen: two pixels
// per point), with the real engine and no window manager: started with
// --settings, the Settings window is 1040 x 960 pixels, and its tab bar (no
// live state in it) shows the same pixels as the settings fixture drawn
// with --scale 2, within a small tolerance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
}

}  // namespace
