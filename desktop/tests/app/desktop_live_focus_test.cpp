// Where the keys go on the running desktop, with the real engine on a
// display of the test's own, with no window manager and under openbox:
// - signed in (a private keyring, a fake account service and a fake AI
//   service), a click on the pill's Ask button, then words typed as soon as
//   the panel shows, and Return, asks exactly those words: the panel has the
//   keyboard and its input box every key; Escape then closes the panel;
// - a chat opened from an agent's row takes the words typed as soon as it
//   opens, and Return hands them to the agent's terminal;
// - Escape closes the Settings window, as a dialog's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/keyring_session.h"
#include "support/live_account.h"
#include "support/live_agent.h"
#include "support/live_desktop.h"
#include "support/private_tmux.h"
#include "support/programs.h"
#include "support/test_child.h"
#include "vesmark_ai/fake_ai_service.h"

namespace {

using desktop_test::have;
using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kPanel = "Vesmark Pyrvane panel";
constexpr const char* kSettings = "Vesmark Pyrvane Settings";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The pill widened by the pointer over it; its rectangle.
std::optional<LiveRect> expanded_pill(const LiveDesktop& live) {
    std::optional<LiveRect> pill;
    if (!wait_until([&] { return (pill = live.shown_rect(kPill)).has_value(); }, 60s)) return std::nullopt;
    live.move(pill->x + 25, pill->y + 25);
    if (!wait_until([&] { return (pill = live.shown_rect(kPill)) && pill->height > 50; }, 10s))
        return std::nullopt;
    return pill;
}

TEST(DesktopLiveFocus, ThePillsAskTakesTheWordsTypedRightAfterTheClick) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!have("xdotool") || !have("openbox")) GTEST_SKIP() << "xdotool or openbox is not installed";
    desktop_test::Session s;
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "*DISABLED_DesktopLiveFocusSession", s.env(), 2, 300s);
}

class DISABLED_DesktopLiveFocusSession : public ::testing::TestWithParam<bool> {};

TEST_P(DISABLED_DesktopLiveFocusSession, AskFromThePill) {
    const bool openbox = GetParam();
    ASSERT_NO_FATAL_FAILURE(desktop_test::seed_refresh_token("seed-ref"));
    if (HasFailure()) return;
    desktop_test::RenewingAccount account;
    test::FakeAiService ai;
    ASSERT_TRUE(ai.running());
    ai.reply({200,
              {"data: {\"type\":\"start\"}\n\n", "data: {\"type\":\"delta\",\"text\":\"Here.\"}\n\n",
               "data: {\"type\":\"done\"}\n\n"}});
    LiveDesktop live(openbox);
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(
        live.start({{"PYRVANE_ACCOUNT_URL", account.service.base()},
                    {"PYRVANE_ACCOUNT_KEY", "anon-key"},
                    {"PYRVANE_AI_URL", ai.base_url()},
                    {"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))}}));
    ASSERT_TRUE(wait_until([&] { return has(live.log(), "account: signed in"); }, 60s)) << live.log();
    const std::optional<LiveRect> pill = expanded_pill(live);
    ASSERT_TRUE(pill) << live.log();

    // The click on Ask, and the words typed as soon as the panel shows,
    // without a click into it.
    // (A click that lands while a window manager still settles the widened
    // pill is made again.)
    ASSERT_TRUE(wait_until(
        [&] {
            if (live.shown(kPanel).empty()) live.click(pill->x + 25, pill->y + 44 + 17 + 16, 1);
            return wait_until([&] { return !live.shown(kPanel).empty(); }, 3s);
        },
        30s))
        << live.log();
    live.xdotool({"type", "--delay", "15", "where is my file"});
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return !ai.asks().empty(); }, 30s)) << live.log();
    const auto asks = ai.asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_TRUE(has(asks[0].body, R"("question":"where is my file")")) << asks[0].body;

    // The panel has the keys: Escape closes it.
    const std::string panel = std::to_string(live.shown(kPanel).front());
    EXPECT_TRUE(has(live.xdotool({"getwindowfocus"}), panel));
    live.xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([&] { return live.shown(kPanel).empty(); }, 10s)) << live.log();
}

INSTANTIATE_TEST_SUITE_P(DISABLED_WindowManager, DISABLED_DesktopLiveFocusSession,
                         ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

class DesktopLiveKeys : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!have("xdotool") || !have("openbox")) GTEST_SKIP() << "xdotool or openbox is not installed";
    }
};

TEST_P(DesktopLiveKeys, AChatOpenedFromAnAgentsRowTakesTheWordsTypedRightAfterTheClick) {
    if (!desktop_test::PrivateTmux::available()) GTEST_SKIP() << "no tmux here";
    LiveDesktop live(GetParam());
    ASSERT_EQ(live.failure(), "");
    const fs::path& d = live.dir().path;
    desktop_test::PrivateTmux tmux(d / "tmux.sock");
    const int agent_pid = desktop_test::start_fake_claude(tmux, d);
    ASSERT_GT(agent_pid, 0);
    ASSERT_TRUE(live.start({{"PATH", (d / "path").string()}}));
    // Through the pill to the agents list; the row of this agent is found
    // first (other programs of this user may list agents too), then the
    // list shown again and the row clicked with the words typed at once.
    std::optional<LiveRect> panel;
    ASSERT_NO_FATAL_FAILURE(desktop_test::open_agent_chat(live, agent_pid, panel));
    const std::string mine = "chat claude:" + std::to_string(agent_pid) + ":";
    auto chats = [&] { return count_of(live.log(), "chat claude:"); };
    // The back arrow, from a chat to the list; the panel's place is read
    // again each time (it follows the pill, which narrows once the pointer
    // has left it).
    auto back_to_list = [&] {
        std::optional<LiveRect> last;
        (void)wait_until(
            [&] {
                const auto now = live.shown_rect(kPanel);
                const bool still = now && last && now->x == last->x && now->y == last->y;
                last = now;
                return still;
            },
            5s);
        if (last) panel = last;
        const int closed = count_of(live.log(), "chat closed");
        live.click(panel->x + 22, panel->y + 21, 1);
        return wait_until([&] { return count_of(live.log(), "chat closed") > closed; }, 5s);
    };
    auto row_y = [&](int row) { return panel->y + 67 + 54 * row; };
    // A row's chat, from the chat open now; false past the list's end.
    auto open_row = [&](int r) {
        if (!back_to_list()) return false;
        const int before = chats();
        live.click(panel->x + 170, row_y(r), 1);
        return wait_until([&] { return chats() > before; }, 5s);
    };
    int row = -1;
    for (int r = 0; r < 8 && row < 0 && open_row(r); ++r) {
        const std::string log = live.log();
        if (log.rfind(mine) != std::string::npos && log.rfind(mine) >= log.rfind("chat claude:")) row = r;
    }
    ASSERT_GE(row, 0) << live.log();
    ASSERT_TRUE(open_row(row)) << live.log();
    ASSERT_GE(live.log().rfind(mine), live.log().rfind("chat claude:")) << live.log();
    // Typed as soon as the chat opens, without a click into its field.
    live.xdotool({"type", "--delay", "15", "hello from the keys"});
    live.xdotool({"key", "Return"});
    EXPECT_TRUE(wait_until([&] { return has(tmux.screen(), "hello from the keys"); }, 30s))
        << tmux.screen() << "\n"
        << live.log();
}

TEST_P(DesktopLiveKeys, EscapeClosesSettings) {
    LiveDesktop live(GetParam());
    ASSERT_EQ(live.failure(), "");
    ASSERT_TRUE(live.start({}, {"--settings"}));
    std::optional<LiveRect> settings;
    ASSERT_TRUE(wait_until([&] { return (settings = live.shown_rect(kSettings)).has_value(); }, 60s))
        << live.log();
    // A click on the window gives it the keys, with a window manager or without.
    const std::string window = std::to_string(live.shown(kSettings).front());
    live.click(settings->x + settings->width / 2, settings->y1() - 12, 1);
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), window); }, 10s))
        << live.xdotool({"getwindowfocus"});
    live.xdotool({"key", "Escape"});
    EXPECT_TRUE(wait_until([&] { return live.shown(kSettings).empty(); }, 10s)) << live.log();
    // The desktop goes on: a second --settings shows it again.
    ASSERT_TRUE(live.start_again({"--settings"}));
    EXPECT_TRUE(wait_until([&] { return !live.shown(kSettings).empty(); }, 30s)) << live.log();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopLiveKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

}  // namespace
