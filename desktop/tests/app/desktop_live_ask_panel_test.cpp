// The Ask panel on the running desktop, signed out, with the real engine on
// a display of the test's own: `--ask` opens the panel on its Ask view, which
// shows the title row and, in place of the input box, the sign-in prompt
// with the account card. Checked on the screen's pixels where the panel
// draws the white title and prompt texts, and on the program's debug lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/live_desktop.h"
#include "support/programs.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kPanel = "Vesmark Pyrvane panel";

// The bands of rows, from the panel's top down to `height` points, that hold
// a near-white pixel between x0 and x1 points from its left edge (the
// display's scale is 1).
int white_bands(const LiveDesktop& live, const LiveRect& panel, int x0, int x1, int height) {
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < height; ++y) {
        bool white = false;
        for (int x = x0; x < x1 && !white; x += 2) {
            const desktop_test::Rgb p = live.pixel(panel.x + x, panel.y + y);
            white = p.r > 200 && p.g > 200 && p.b > 200;
        }
        if (white && !in_band) ++bands;
        in_band = white;
    }
    return bands;
}

TEST(DesktopLiveAskPanel, SignedOutAskShowsTheSignInPrompt) {
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(live.start({{"PYRVANE_ACCOUNT_URL", std::nullopt}}, {"--ask"}));
    std::optional<LiveRect> panel;
    ASSERT_TRUE(wait_until([&] { return (panel = live.shown_rect(kPanel)).has_value(); }, 60s)) << live.log();
    ASSERT_TRUE(wait_until([&] { return live.log().find("-> Some(Assistant)") != std::string::npos; }, 10s))
        << live.log();
    // Above the account card's buttons: the title "Ask Pyrvane" (Bold 17,
    // white), then "Sign in to ask Pyrvane" (Semibold 13, white); the line
    // under them is grey.
    EXPECT_TRUE(wait_until([&] { return white_bands(live, *panel, 10, 200, 100) == 2; }, 10s))
        << white_bands(live, *panel, 10, 200, 100) << "\n"
        << live.log();
}

}  // namespace
