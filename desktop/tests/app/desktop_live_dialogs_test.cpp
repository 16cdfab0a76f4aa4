// The desktop on a 1920 x 1080 display of the test's own with the real
// engine and no window manager: started with --ask it opens the panel, which
// Escape closes at once; a later start with --settings has the running one
// show its Settings window centred, 520 x 480, with a size that cannot
// change, and the same again once closed and asked for a second time.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/test_child.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kPanel = "Vesmark Pyrvane panel";
constexpr const char* kSettings = "Vesmark Pyrvane Settings";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DesktopLiveDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        if (desktop_test::program_on_path("xprop").empty()) GTEST_SKIP() << "xprop is not installed";
        live = std::make_unique<LiveDesktop>(false, "1920x1080x24");
        ASSERT_EQ(live->failure(), "");
    }
    // Waits for the Settings window and checks its place, its size and its
    // size hints.
    void expect_settings_pinned() {
        std::optional<LiveRect> rect;
        ASSERT_TRUE(wait_until(
            [&] {
                rect = live->shown_rect(kSettings);
                return rect && rect->width == 520 && rect->height == 480;
            },
            30s))
            << live->log();
        EXPECT_EQ(rect->x, 700);
        EXPECT_EQ(rect->y, 300);
        const std::string hints = live->xprop(live->shown(kSettings).front());
        EXPECT_TRUE(has(hints, "program specified minimum size: 520 by 480")) << hints;
        EXPECT_TRUE(has(hints, "program specified maximum size: 520 by 480")) << hints;
    }

    std::unique_ptr<LiveDesktop> live;
};

TEST_F(DesktopLiveDialogs, EscapeClosesTheAskPanelAndSettingsIsPinnedAtTheCentre) {
    ASSERT_TRUE(live->start({}, {"--ask"}));
    ASSERT_TRUE(wait_until([&] { return !live->shown(kPanel).empty(); }, 60s)) << live->log();
    // The key goes where the X focus is: sent once the panel has it.
    const std::string panel = std::to_string(live->shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live->xdotool({"getwindowfocus"}), panel); }, 10s))
        << live->xdotool({"getwindowfocus"}) << " is not the panel " << panel;
    live->xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([&] { return live->shown(kPanel).empty(); }, 1s)) << live->log();
    ASSERT_TRUE(wait_until([&] { return live->shown(kPanel).empty(); }, 10s)) << live->log();

    // A second start hands --settings to the running one.
    ASSERT_TRUE(live->start_again({"--settings"}));
    expect_settings_pinned();

    // Closed and asked for again, it comes back the same.
    live->ask_to_close(live->shown(kSettings).front());
    ASSERT_TRUE(wait_until([&] { return live->shown(kSettings).empty(); }, 10s)) << live->log();
    ASSERT_TRUE(live->start_again({"--settings"}));
    expect_settings_pinned();
}

}  // namespace
