// Ask Pyrvane's saved conversations and the open chat, with the real engine
// on a display of the test's own: a damaged ask-pyrvane.json is reported on
// standard error at start and kept aside byte for byte; a fake agent's chat
// opened with a click asks the engine for its history every 2 s until the
// panel closes (the engine is started through a wrapper that logs what the
// desktop writes to it).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
constexpr const char* kPanel = "Vesmark Pyrvane panel";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DesktopLiveAsk, ADamagedSavedFileIsReportedAndKeptAside) {
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path folder = live.dir().path / "local" / "Vesmark Pyrvane";
    fs::create_directories(folder);
    const std::string damaged =
        R"([{"id":"c1","title":"Kept","updated":"2026-01-31T09:05:00Z","turns":[]},7,{"id":5}])";
    desktop_test::write_file(folder / "ask-pyrvane.json", damaged);
    ASSERT_TRUE(live.start());
    const std::string line = "Pyrvane: 2 saved conversation(s) couldn't be read; the file is kept as ";
    ASSERT_TRUE(wait_until([&] { return has(live.log(), line); }, 60s)) << live.log();
    const std::string log = live.log();
    const auto start = log.find(line) + line.size();
    const fs::path copy = log.substr(start, log.find('\n', start) - start);
    EXPECT_EQ(copy.parent_path(), folder);
    EXPECT_TRUE(copy.filename().string().starts_with("ask-pyrvane-unreadable-")) << copy;
    EXPECT_EQ(desktop_test::read_file(copy), damaged);
    EXPECT_EQ(desktop_test::read_file(folder / "ask-pyrvane.json"), damaged);
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DesktopLiveAsk, AnOpenChatAsksForItsHistoryEveryTwoSecondsUntilThePanelCloses) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    if (!desktop_test::PrivateTmux::available()) GTEST_SKIP() << "no tmux here";
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path& d = live.dir().path;
    desktop_test::PrivateTmux tmux(d / "tmux.sock");
    const int agent_pid = desktop_test::start_fake_claude(tmux, d);
    ASSERT_GT(agent_pid, 0);
    const fs::path input = d / "engine-input.log";
    const fs::path wrapper =
        desktop_test::write_script(d / "engine-wrapper", "/usr/bin/tee -a '" + input.string() + "' | exec '" +
                                                             PV_ENGINE_PROGRAM + "' \"$@\"\n");
    ASSERT_TRUE(live.start({{"PATH", (d / "path").string()}, {"PYRVANE_ENGINE", wrapper.string()}}));

    // "Your agents", then the Agents tab, then the agent's row: its chat.
    std::optional<LiveRect> panel;
    ASSERT_NO_FATAL_FAILURE(desktop_test::open_agent_chat(live, agent_pid, panel));
    const std::string mine = "chat claude:" + std::to_string(agent_pid) + ":";
    const std::string log = live.log();
    const auto id_at = log.find(mine) + 5;
    const std::string agent_id = log.substr(id_at, log.find_first_of(" \n", id_at) - id_at);
    const std::string request = "\"agentId\":\"" + agent_id + "\"";
    auto history_lines = [&] {
        int n = 0;
        const std::string text = desktop_test::read_file(input);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            n += has(line, "\"type\":\"history\"") && has(line, request);
        }
        return n;
    };

    // Requests follow one another, never closer than 2 s apart.
    ASSERT_TRUE(wait_until([&] { return history_lines() >= 1; }, 10s)) << desktop_test::read_file(input);
    const int first = history_lines();
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return history_lines() >= first + 3; }, 30s))
        << desktop_test::read_file(input);
    const auto took = std::chrono::steady_clock::now() - since;
    EXPECT_GE(took, 4s);

    // Closed with Escape: no more requests.
    const std::string panel_window = std::to_string(live.shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live.xdotool({"getwindowfocus"}), panel_window); }, 10s));
    // The first Escape leaves the chat for the list, the next closes the panel.
    ASSERT_TRUE(wait_until(
        [&] {
            if (live.shown(kPanel).empty()) return true;
            live.xdotool({"key", "Escape"});
            return wait_until([&] { return live.shown(kPanel).empty(); }, 1s);
        },
        20s))
        << live.log();
    std::this_thread::sleep_for(500ms);  // a request already written reaches the log
    const int closed = history_lines();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(history_lines(), closed) << desktop_test::read_file(input);
}

}  // namespace
