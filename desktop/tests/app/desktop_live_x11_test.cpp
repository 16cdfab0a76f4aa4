// The desktop as a new user meets it, on a display of the test's own with
// the real engine, without a window manager and under openbox: the pill's
// menu opens on a right click and closes on Escape, on a click elsewhere and
// on a second right click (which opens it again); no tip shows with it; the
// tip and the menu carry their window types; the rounded windows cut their
// shape while no compositing manager runs; and a reply typed into a fake
// agent's chat reaches its tmux pane once, leaving the field empty, while
// "Open" with no terminal program says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/child_starter.h"
#include "support/live_agent.h"
#include "support/live_desktop.h"
#include "support/private_tmux.h"
#include "support/programs.h"
#include "support/test_child.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kMenu = "Vesmark Pyrvane menu";
constexpr const char* kTip = "Vesmark Pyrvane tip";
constexpr const char* kPanel = "Vesmark Pyrvane panel";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DesktopLive : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        live = std::make_unique<LiveDesktop>(GetParam());
        ASSERT_EQ(live->failure(), "");
        ASSERT_TRUE(live->start());
        ASSERT_TRUE(wait_until([&] { return (pill = live->shown_rect(kPill)).has_value(); }, 60s))
            << live->log();
    }
    // Rests the pointer on the pill's logo until the pill has grown.
    void hover_logo() {
        live->move(pill->x + 25, pill->y + 25);
        ASSERT_TRUE(wait_until([&] {
            auto now = live->shown_rect(kPill);
            return now && now->height > 50;
        })) << live->log();
    }
    bool menu_shown() const { return !live->shown(kMenu).empty(); }
    // Waits until the menu opened for the nth time holds the pointer and the
    // keyboard: a key or click sent before that goes elsewhere.
    void wait_menu_holds(int nth) {
        ASSERT_TRUE(wait_until(
            [&] { return count_of(live->log(), "menu holds the pointer and keyboard") >= nth; }, 10s))
            << live->log();
    }

    std::unique_ptr<LiveDesktop> live;
    std::optional<LiveRect> pill;
};

TEST_P(DesktopLive, TheMenuClosesOnEscapeAClickElsewhereAndASecondRightClick) {
    // The tip of the logo, a tooltip window.
    hover_logo();
    ASSERT_TRUE(wait_until([&] { return !live->shown(kTip).empty(); }, 10s));
    EXPECT_TRUE(has(live->xprop(live->shown(kTip).front()), "_NET_WM_WINDOW_TYPE_TOOLTIP"));

    // A right click opens the menu, a popup menu; the tip goes.
    live->click(pill->x + 25, pill->y + 25, 3);
    ASSERT_TRUE(wait_until([&] { return menu_shown(); }, 10s)) << live->log();
    EXPECT_TRUE(has(live->xprop(live->shown(kMenu).front()), "_NET_WM_WINDOW_TYPE_POPUP_MENU"));
    // While the pointer rests on the logo its tip stays away as long as the menu shows.
    const auto watch_until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < watch_until) {
        ASSERT_TRUE(live->shown(kTip).empty()) << "a tip over the open menu";
        ASSERT_TRUE(menu_shown());
    }

    // Escape closes it.
    wait_menu_holds(1);
    live->xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !menu_shown(); }, 10s)) << live->log();

    // A click on the desktop's background closes it.
    live->click(pill->x + 25, pill->y + 25, 3);
    ASSERT_TRUE(wait_until([&] { return menu_shown(); }, 10s));
    wait_menu_holds(2);
    live->click(200, 200, 1);
    ASSERT_TRUE(wait_until([&] { return !menu_shown(); }, 10s)) << live->log();

    // A second right click on the pill closes it and opens it at the new place.
    hover_logo();
    live->click(pill->x + 35, pill->y + 20, 3);
    ASSERT_TRUE(wait_until([&] { return menu_shown(); }, 10s));
    wait_menu_holds(3);
    const unsigned long first = live->shown(kMenu).front();
    const int first_y = live->geometry(first)->y;
    live->click(pill->x + 35, pill->y + 40, 3);
    ASSERT_TRUE(wait_until([&] {
        auto now = live->shown(kMenu);
        return now.size() == 1 && now.front() != first;
    })) << live->log();
    EXPECT_EQ(live->geometry(live->shown(kMenu).front())->y, first_y + 20);
    wait_menu_holds(4);
    live->xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !menu_shown(); }, 10s)) << live->log();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, DesktopLive, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Openbox") : std::string("NoWindowManager");
                         });

// A compositing manager on the test's display, stopped when it goes.
class Compositor {
public:
    explicit Compositor(const std::string& display) {
        platform::ChildOptions options;
        options.program = "xcompmgr";
        options.env = {{"DISPLAY", display}};
        auto started = platform::start_child(options);
        if (started.ok()) pid_ = started->pid;
    }
    ~Compositor() { stop(); }
    bool running() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(DesktopLiveShape, RoundedWindowsWithAndWithoutACompositor) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(live.start());
    std::optional<LiveRect> pill;
    ASSERT_TRUE(wait_until([&] { return (pill = live.shown_rect(kPill)).has_value(); }, 60s)) << live.log();
    // The pill is cut to its capsule, its corner shows the background.
    ASSERT_TRUE(wait_until([&] { return live.bounding_rects(live.shown(kPill).front()) > 1; }, 10s));
    EXPECT_EQ(live.pixel(pill->x, pill->y), LiveDesktop::kBackground);

    // "Your agents" on the grown pill opens the panel.
    live.move(pill->x + 25, pill->y + 25);
    ASSERT_TRUE(wait_until([&] {
        auto now = live.shown_rect(kPill);
        return now && now->height > 50;
    }));
    live.click(pill->x + 25, pill->y + 44 + 17 + 38 * 3 + 16, 1);
    std::optional<LiveRect> panel;
    ASSERT_TRUE(wait_until([&] { return (panel = live.shown_rect(kPanel)).has_value(); }, 10s)) << live.log();
    const unsigned long panel_id = live.shown(kPanel).front();
    // The pointer leaves the pill for the panel: the rail button's tip goes.
    live.move(panel->x + 150, panel->y + 60);
    ASSERT_TRUE(wait_until([&] { return live.shown(kTip).empty(); }, 10s)) << live.log();
    ASSERT_TRUE(wait_until([&] { return live.bounding_rects(panel_id) > 1; }, 10s));
    // The pixel in the panel's corner is the desktop's; one inside is the panel's.
    panel = live.geometry(panel_id);
    EXPECT_EQ(live.pixel(panel->x, panel->y), LiveDesktop::kBackground);
    EXPECT_EQ(live.pixel(panel->x1() - 1, panel->y1() - 1), LiveDesktop::kBackground);
    EXPECT_NE(live.pixel(panel->x + 20, panel->y + 20), LiveDesktop::kBackground);

    // Under a compositing manager the shape goes: the corners are
    // transparent through the window's alpha, not black.
    if (desktop_test::program_on_path("xcompmgr").empty()) GTEST_SKIP() << "xcompmgr is not installed";
    Compositor compositor(std::getenv("DISPLAY"));
    ASSERT_TRUE(compositor.running());
    ASSERT_TRUE(wait_until([&] { return live.bounding_rects(panel_id) == 0; }, 10s));
    const desktop_test::Rgb behind = live.pixel(5, 5);  // the compositor paints the root itself
    ASSERT_TRUE(wait_until([&] { return live.pixel(panel->x, panel->y) == behind; }, 10s))
        << "corner " << int(live.pixel(panel->x, panel->y).r);
    EXPECT_NE(behind, (desktop_test::Rgb{0, 0, 0}));

    // The compositor goes while the pill is grown: the shapes come back.
    compositor.stop();
    ASSERT_TRUE(wait_until([&] { return live.bounding_rects(panel_id) > 1; }, 10s));
    ASSERT_TRUE(wait_until([&] { return live.bounding_rects(live.shown(kPill).front()) > 1; }, 10s));
    EXPECT_EQ(live.pixel(panel->x, panel->y), LiveDesktop::kBackground);
}

// The light pixels in a rectangle: typed text has many, an empty field with
// the keyboard only its cursor's few (without the keyboard it would show its
// hint, which has many).
int light_pixels(const LiveDesktop& live, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const desktop_test::Rgb p = live.pixel(x, y);
            n += p.r > 120 && p.g > 120 && p.b > 120;
        }
    return n;
}

TEST(DesktopLiveChat, AReplyReachesThePaneOnceAndOpenSaysWhyNoTerminalShowsIt) {
    namespace fs = std::filesystem;
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    if (!desktop_test::PrivateTmux::available()) GTEST_SKIP() << "no tmux here";
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path& d = live.dir().path;
    // The fake agent, named as Claude Code; the pane echoes what is typed.
    desktop_test::PrivateTmux tmux(d / "tmux.sock");
    const int agent_pid = desktop_test::start_fake_claude(tmux, d);
    ASSERT_GT(agent_pid, 0);
    // PATH holds tmux and no terminal program.
    ASSERT_TRUE(live.start({{"PATH", (d / "path").string()}}));

    // "Your agents", then the Agents tab, then the agent's row: its chat.
    std::optional<LiveRect> panel;
    ASSERT_NO_FATAL_FAILURE(desktop_test::open_agent_chat(live, agent_pid, panel));

    // Typed into the field and sent with Return: the text reaches the pane,
    // and the field is empty at once.
    // The chat's panel has grown to its height when two looks a quarter of a
    // second apart agree: the field sits at its foot.
    std::optional<LiveRect> seen;
    auto seen_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] {
        panel = live.shown_rect(kPanel);
        if (!panel || panel->height <= 180) return false;
        const auto now = std::chrono::steady_clock::now();
        if (!seen || seen->y1() != panel->y1() || seen->x != panel->x) {
            seen = panel;
            seen_at = now;
            return false;
        }
        return now - seen_at >= 250ms;
    }));
    const int fx0 = panel->x + 25, fx1 = panel->x + 300, fy0 = panel->y1() - 44, fy1 = panel->y1() - 20;
    // A press held as long as a person's, so a frame of a busy machine sees it.
    live.xdotool({"mousemove", std::to_string(panel->x + 120), std::to_string(panel->y1() - 32), "mousedown",
                  "1", "sleep", "0.1", "mouseup", "1"});
    // The keys go where the X focus is: typed once the panel has it.
    const std::string panel_window = std::to_string(live.shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), panel_window); }, 10s))
        << live.xdotool({"getwindowfocus"}) << " is not the panel " << panel_window;
    live.xdotool({"type", "--delay", "20", "hello one"});
    ASSERT_TRUE(wait_until([&] { return light_pixels(live, fx0, fy0, fx1, fy1) > 40; }, 10s))
        << live.log() << "\npanel at " << panel->x << "," << panel->y << " " << panel->width << "x"
        << panel->height;
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return has(tmux.screen(), "hello one"); }, 20s)) << tmux.screen();
    ASSERT_TRUE(wait_until([&] { return light_pixels(live, fx0, fy0, fx1, fy1) < 20; }, 10s))
        << light_pixels(live, fx0, fy0, fx1, fy1);
    // A second Return types nothing more: a later reply lands after one line.
    live.xdotool({"key", "Return"});
    live.xdotool({"type", "--delay", "20", "second"});
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return has(tmux.screen(), "second"); }, 20s)) << tmux.screen();
    EXPECT_EQ(count_of(tmux.screen(), "hello one"), 1) << tmux.screen();

    // "Open": no terminal shows the session and none can be started.
    live.click(panel->x1() - 38, panel->y + 21, 1);
    ASSERT_TRUE(wait_until([&] { return has(live.log(), "toast: Couldn't open @"); }, 20s)) << live.log();
    EXPECT_TRUE(has(live.log(), "opening a terminal window: no terminal program was found")) << live.log();
}

}  // namespace
