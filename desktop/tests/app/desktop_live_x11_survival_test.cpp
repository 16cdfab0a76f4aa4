// The desktop on X11 against what other programs leave behind or do, with
// the real engine on a display of the test's own: a window manager killed
// before the start (the root still names its check window, which is gone),
// a window of ours destroyed by another program (only that window ends, and
// it is made anew when wanted again), and the Settings window's fixed size
// under openbox (no maximising, no resizing offered).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/desktop/xcb_connection.h"
#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/test_child.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kSettings = "Vesmark Pyrvane Settings";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

TEST(DesktopLiveX11Survival, StartsAfterTheWindowManagerWasKilled) {
    LiveDesktop live(true);
    ASSERT_EQ(live.failure(), "");
    live.kill_window_manager();
    // The root still names the killed manager's check window, which is gone.
    auto x = platform::XcbConnection::open(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.ok());
    const xcb_atom_t check = (*x)->atom("_NET_SUPPORTING_WM_CHECK");
    auto named = (*x)->property((*x)->root(), check, XCB_ATOM_WINDOW);
    ASSERT_TRUE(named && !named->card32().empty());
    // The server lets the killed manager's windows go once it sees it gone.
    ASSERT_TRUE(wait_until(
        [&] { return !(*x)->property(named->card32().front(), check, XCB_ATOM_WINDOW).has_value(); }));
    ASSERT_TRUE((*x)->property((*x)->root(), check, XCB_ATOM_WINDOW).has_value());

    ASSERT_TRUE(live.start());
    EXPECT_TRUE(wait_until([&] { return !live.shown(kPill).empty() || ended(live.pid()); }, 20s))
        << live.log();
    EXPECT_FALSE(live.shown(kPill).empty()) << live.log();
}

class DesktopLiveDestroyed : public ::testing::TestWithParam<bool> {};

TEST_P(DesktopLiveDestroyed, SettingsDestroyedByAnotherProgramEndsOnlyThatWindow) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    LiveDesktop live(GetParam());
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(wait_until([&] { return !live.shown(kPill).empty(); }, 60s)) << live.log();

    ASSERT_TRUE(live.start_again({"--settings"}));
    unsigned long settings = 0;
    ASSERT_TRUE(wait_until([&] {
        auto shown = live.shown(kSettings);
        if (!shown.empty()) settings = shown.front();
        return settings != 0;
    })) << live.log();

    live.destroy_window(settings);
    ASSERT_TRUE(wait_until(
        [&] { return has(live.log(), "window pyrvane-settings: destroyed by another program"); }, 20s))
        << live.log();
    // Still running 3 s later.
    EXPECT_FALSE(wait_until([&] { return ended(live.pid()); }, 3s)) << live.log();

    // Wanted again, it is made anew.
    ASSERT_TRUE(live.start_again({"--settings"}));
    EXPECT_TRUE(wait_until([&] { return !live.shown(kSettings).empty(); })) << live.log();
    EXPECT_FALSE(ended(live.pid()));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, DesktopLiveDestroyed, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

TEST(DesktopLiveX11Survival, SettingsOffersNeitherMaximisingNorResizing) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    LiveDesktop live(true);
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(live.start({}, {"--settings"}));
    unsigned long settings = 0;
    std::string props;
    ASSERT_TRUE(wait_until(
        [&] {
            auto shown = live.shown(kSettings);
            if (shown.empty()) return false;
            settings = shown.front();
            props = live.xprop(settings);
            return has(props, "_NET_WM_ALLOWED_ACTIONS");
        },
        60s))
        << live.log();
    EXPECT_TRUE(has(props, "_NET_WM_ACTION_CLOSE")) << props;
    EXPECT_TRUE(has(props, "_NET_WM_ACTION_MOVE")) << props;
    EXPECT_FALSE(has(props, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << props;
    EXPECT_FALSE(has(props, "_NET_WM_ACTION_MAXIMIZE_VERT")) << props;
    EXPECT_FALSE(has(props, "_NET_WM_ACTION_RESIZE")) << props;
    // The size hints say the same: the least size is the largest.
    EXPECT_TRUE(has(props, "program specified minimum size: 520 by 480")) << props;
    EXPECT_TRUE(has(props, "program specified maximum size: 520 by 480")) << props;
}

}  // namespace
