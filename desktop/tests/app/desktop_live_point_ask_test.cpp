// Point & Ask in the running program over the real engine, on an X server of
// the test's own: `--point-ask` freezes the screen, a drag selects a region,
// the card opens beside it with the region saved as point-<uuid>.png, and
// words typed into the card go, signed out, to the chosen agent: a fake agent
// in a private tmux server, whose terminal receives them with the
// screenshot's path; the card then closes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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
namespace fs = std::filesystem;

constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kSelect = "Vesmark Pyrvane \xc2\xb7 Select";
constexpr const char* kCard = "Vesmark Pyrvane \xc2\xb7 Point & Ask";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<fs::path> point_shots(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("point-") && name.ends_with(".png") &&
            it->path().parent_path().filename() == "screenshots")
            found.push_back(it->path());
    }
    return found;
}

TEST(DesktopLivePointAsk, ADragOpensTheCardAndTheWordsReachTheAgentsTerminal) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    if (!desktop_test::PrivateTmux::available()) GTEST_SKIP() << "no tmux here";
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path& d = live.dir().path;
    // The fake agent, named as Claude Code; the pane shows what is typed.
    desktop_test::PrivateTmux tmux(d / "tmux.sock");
    const int agent_pid = desktop_test::start_fake_claude(tmux, d);
    ASSERT_GT(agent_pid, 0);
    // Signed out: the card's Enter sends to the chosen agent.
    ASSERT_TRUE(live.start({{"PATH", (d / "path").string()},
                            {"PYRVANE_AI_URL", std::nullopt},
                            {"PYRVANE_ACCOUNT_URL", std::nullopt}}));
    ASSERT_TRUE(wait_until([&] { return live.shown_rect(kPill).has_value(); }, 60s)) << live.log();
    // Point & Ask picks the first listed agent when it starts: it starts
    // again (a right click cancels the selection) until the engine lists this one.
    const std::string mine = "recipient claude:" + std::to_string(agent_pid) + ":";
    std::optional<LiveRect> select;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::size_t starts = count_of(live.log(), "point & ask: selecting");
            if (!live.start_again({"--point-ask"})) return false;
            if (!wait_until([&] { return count_of(live.log(), "point & ask: selecting") > starts; }, 20s))
                return false;
            if (!wait_until([&] { return (select = live.shown_rect(kSelect)).has_value(); }, 20s))
                return false;
            const std::string log = live.log();
            if (log.find(mine, log.rfind("point & ask: selecting")) != std::string::npos) return true;
            live.click(640, 400, 3);  // a right click cancels the selection
            wait_until([&] { return live.shown(kSelect).empty(); }, 10s);
            return false;
        },
        90s))
        << live.log();
    // The frozen screen is in before the drag.
    ASSERT_TRUE(wait_until([&] { return !has(live.log(), "point & ask: no frozen screen"); }, 5s));
    live.xdotool({"mousemove", "200", "150", "mousedown", "1", "sleep", "0.2", "mousemove", "300", "220",
                  "sleep", "0.2", "mousemove", "420", "330", "sleep", "0.2", "mouseup", "1"});
    std::optional<LiveRect> card;
    ASSERT_TRUE(wait_until([&] { return (card = live.shown_rect(kCard)).has_value(); }, 30s)) << live.log();
    EXPECT_TRUE(wait_until([&] { return live.shown(kSelect).empty(); }, 10s));
    // Beside the selection, not over it.
    EXPECT_TRUE(card->x >= 420 || card->x1() <= 200 || card->y >= 330 || card->y1() <= 150)
        << card->x << "," << card->y << " " << card->width << "x" << card->height;
    std::vector<fs::path> shots;
    ASSERT_TRUE(wait_until([&] { return (shots = point_shots(d)).size() == 1; }, 30s)) << live.log();
    EXPECT_EQ(shots[0].filename().string().size(), std::string("point-").size() + 36 + 4);

    // The card takes the keys; the words and Enter send the region.
    const std::string card_window = std::to_string(live.shown(kCard).front());
    if (!wait_until([&] { return has(live.xdotool({"getwindowfocus"}), card_window); }, 5s))
        live.click(card->x + card->width / 2, card->y1() - 30, 1);
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), card_window); }, 10s));
    live.xdotool({"type", "--delay", "20", "what is this box"});
    live.xdotool({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return has(tmux.screen(), "what is this box"); }, 30s))
        << tmux.screen() << "\n"
        << live.log();
    ASSERT_TRUE(wait_until([&] { return has(tmux.screen(), ".png"); }, 10s)) << tmux.screen();
    ASSERT_TRUE(wait_until([&] { return live.shown(kCard).empty(); }, 20s)) << live.log();
}

// Drags over the Select window, quick and slow, one after another, with no
// window manager and under openbox: each one selects its region and opens
// the card (none is dropped, leaving the layer up); Escape on the card,
// which has the keys, closes it. Point & Ask starts by turns from a later
// start's `--point-ask`, the drag beginning with a move, and from the pill's
// rail button, the drag beginning where the pointer stands on it.
class DesktopLiveSelectDrags : public ::testing::TestWithParam<bool> {};

TEST_P(DesktopLiveSelectDrags, EveryDragOpensTheCardAndEscapeClosesIt) {
    if (desktop_test::program_on_path("xdotool").empty() || desktop_test::program_on_path("openbox").empty())
        GTEST_SKIP() << "xdotool or openbox is not installed";
    LiveDesktop live(GetParam());
    ASSERT_EQ(live.failure(), "");
    // Started on Point & Ask; later ones reach the running desktop.
    ASSERT_TRUE(live.start({{"PYRVANE_AI_URL", std::nullopt}, {"PYRVANE_ACCOUNT_URL", std::nullopt}},
                           {"--point-ask"}));
    // Seconds between the steps of a drag: none at all, a quick hand, a slow one.
    const char* const pauses[] = {"0", "0.02", "0.2", "0", "0.05", "0.1", "0", "0.02"};
    int drag = 0;
    for (const char* pause : pauses) {
        SCOPED_TRACE(std::string("drag ") + std::to_string(++drag) + ", pause " + pause);
        const std::size_t starts = drag == 1 ? 0 : count_of(live.log(), "point & ask: selecting");
        const bool from_pill = drag % 2 == 0;
        ASSERT_TRUE(
            drag == 1 ||
            wait_until(
                [&] {
                    if (!from_pill)
                        return live.start_again({"--point-ask"}) &&
                               wait_until(
                                   [&] { return count_of(live.log(), "point & ask: selecting") > starts; },
                                   20s);
                    // The pill opens its rail under the pointer; the second
                    // button's centre is 115 points below its top.
                    auto pill = live.shown_rect(kPill);
                    if (!pill) return false;
                    live.move(pill->x + pill->width / 2, pill->y + pill->height / 2);
                    if (!wait_until([&] { return (pill = live.shown_rect(kPill)) && pill->height > 150; },
                                    5s))
                        return false;
                    live.click(pill->x + pill->width / 2, pill->y + 115, 1);
                    return wait_until([&] { return count_of(live.log(), "point & ask: selecting") > starts; },
                                      5s);
                },
                90s))
            << live.log();
        ASSERT_TRUE(wait_until([&] { return !live.shown(kSelect).empty(); }, 60s)) << live.log();
        const int x = 150 + 40 * drag, y = 120 + 20 * drag;
        std::vector<std::string> steps;
        auto then = [&](std::initializer_list<std::string> words) { steps.insert(steps.end(), words); };
        if (!from_pill) then({"mousemove", std::to_string(x), std::to_string(y)});
        then({"mousedown", "1", "sleep", pause});
        then({"mousemove", std::to_string(x + 90), std::to_string(y + 60), "sleep", pause});
        then({"mousemove", std::to_string(x + 220), std::to_string(y + 150), "sleep", pause});
        then({"mouseup", "1"});
        live.xdotool(steps);
        ASSERT_TRUE(wait_until([&] { return !live.shown(kCard).empty(); }, 30s)) << live.log();
        ASSERT_TRUE(wait_until([&] { return live.shown(kSelect).empty(); }, 10s)) << live.log();
        const std::string card = std::to_string(live.shown(kCard).front());
        ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), card); }, 10s))
            << live.xdotool({"getwindowfocus"});
        live.xdotool({"key", "Escape"});
        ASSERT_TRUE(wait_until([&] { return live.shown(kCard).empty(); }, 10s)) << live.log();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopLiveSelectDrags, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

}  // namespace
