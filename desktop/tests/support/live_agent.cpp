/*
 * Starts a copy of /bin/sleep under the agent's program name inside a private tmux, and drives the
 * live desktop's pointer to open that agent's chat. open_agent_chat only moves and clicks through
 * xdotool, and it learns what each step did by waiting for a window with a given title or for new
 * lines in the desktop's debug log, so each step relies on the one before it.
 */
#include "support/live_agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/programs.h"
#include "support/test_child.h"

namespace desktop_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Window titles are matched whole by LiveDesktop::shown, so these are exact titles, not prefixes.
constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kPanel = "Vesmark Pyrvane panel";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character past each hit, so overlapping hits count: "aa" in "aaa" gives
// 2.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// copy_file throws if <dir>/bin/claude already exists, so each call needs a fresh `dir`.
int start_fake_claude(PrivateTmux& tmux, const fs::path& dir) {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "proj");
    fs::copy_file("/bin/sleep", dir / "bin" / "claude");
    const int pid = tmux.start({(dir / "bin" / "claude").string(), "600"}, fs::canonical(dir / "proj"));
    fs::create_directories(dir / "path");
    // The PATH folder holds only a link to the real tmux.
    fs::create_symlink(program_on_path("tmux"), dir / "path" / "tmux");
    return pid;
}

void open_agent_chat(const LiveDesktop& live, int agent_pid, std::optional<LiveRect>& panel) {
    std::optional<LiveRect> pill;
    ASSERT_TRUE(wait_until([&] { return (pill = live.shown_rect(kPill)).has_value(); }, 60s)) << live.log();
    // Hovering expands the pill; the wait below treats a height over 50 as expanded.
    live.move(pill->x + 25, pill->y + 25);
    ASSERT_TRUE(wait_until([&] {
        auto now = live.shown_rect(kPill);
        return now && now->height > 50;
    }));
    // The click lands at a fixed offset inside the expanded pill: 44 + 17 + 38 * 3 + 16 = 191
    // pixels below its top.
    live.click(pill->x + 25, pill->y + 44 + 17 + 38 * 3 + 16, 1);
    ASSERT_TRUE(wait_until([&] { return (panel = live.shown_rect(kPanel)).has_value(); }, 10s)) << live.log();
    live.click(panel->x + 100, panel->y + 24, 1);
    ASSERT_TRUE(wait_until([&] { return has(live.log(), "-> Some(Agents)"); }, 10s)) << live.log();
    const std::string mine = "chat claude:" + std::to_string(agent_pid) + ":";
    ASSERT_TRUE(wait_until(
        [&] {
            // Eight rows down (other tests' agents may be listed too).
            for (int row = 0; row < 8 && !has(live.log(), mine); ++row) {
                // The count is taken before the click, so only a new "chat claude:" line shows
                // that this click opened a chat.
                const int before = count_of(live.log(), "chat claude:");
                live.click(panel->x + 170, panel->y + 67 + 54 * row, 1);
                // A chat that opened but is not this agent's is left through the back arrow before
                // the next row is tried.
                if (wait_until([&] { return count_of(live.log(), "chat claude:") > before; }, 2s) &&
                    !has(live.log(), mine))
                    live.click(panel->x + 22, panel->y + 21, 1);
            }
            return has(live.log(), mine);
        },
        40s))
        << live.log();
}

}  // namespace desktop_test
