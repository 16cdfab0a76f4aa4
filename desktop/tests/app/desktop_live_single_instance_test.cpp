// One desktop at a time after a crash, with the real engine on a display of
// the test's own: a desktop killed with SIGKILL (whose children may hold its
// single-instance socket and lock for a moment), a new one started in its
// place, then a later start with --settings: the later start hands its word
// to the new desktop and ends with 0, and one desktop with one engine runs.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/test_child.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::wait_until;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kSettings = "Vesmark Pyrvane Settings";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The running processes of `program` whose first argument is `first` (any
// when empty) and whose environment points XDG_RUNTIME_DIR at `run`.
int count_running(const fs::path& program, const std::string& first, const fs::path& run) {
    std::error_code ec;
    const fs::path wanted = fs::canonical(program, ec);
    const std::string marker = std::string("XDG_RUNTIME_DIR=") + run.string() + '\0';
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) != wanted || gone) continue;
        const std::string stat = slurp(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0) continue;  // a zombie
        std::string cmdline = slurp(entry.path() / "cmdline");
        const auto arg0 = cmdline.find('\0');
        const std::string arg1 = arg0 == std::string::npos
                                     ? ""
                                     : cmdline.substr(arg0 + 1, cmdline.find('\0', arg0 + 1) - arg0 - 1);
        if (!first.empty() && arg1 != first) continue;
        if ((std::string(1, '\0') + slurp(entry.path() / "environ")).find('\0' + marker) == std::string::npos)
            continue;
        ++n;
    }
    return n;
}

TEST(DesktopLiveSingleInstance, AfterAKillTheNewDesktopTakesALaterStartsWord) {
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path run = live.dir().path / "run";
    auto engines = [&] { return count_running(PV_ENGINE_PROGRAM, "serve", run); };
    auto desktops = [&] { return count_running(PV_DESKTOP_PROGRAM, "", run); };

    ASSERT_TRUE(live.start());
    unsigned long first_pill = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            auto pills = live.shown(kPill);
            if (!pills.empty()) first_pill = pills.front();
            return first_pill != 0;
        },
        60s))
        << live.log();
    ASSERT_TRUE(wait_until([&] { return engines() == 1; })) << live.log();
    live.kill_desktop();
    // Until the server has let the killed desktop's windows go, a search by
    // process may still find them (their process number no longer reads).
    ASSERT_TRUE(wait_until([&] { return !live.geometry(first_pill); }));

    ASSERT_TRUE(live.start());
    // (The new pill may carry the killed one's window number: the server
    // hands a new client the numbers of one that left.)
    ASSERT_TRUE(wait_until([&] { return !live.shown(kPill).empty(); }, 60s)) << live.log();
    EXPECT_EQ(live.run_again({"--settings"}), 0) << live.log();
    EXPECT_TRUE(wait_until([&] { return !live.shown(kSettings).empty(); })) << live.log();
    // The killed desktop's engine ends with it; one desktop and its engine remain.
    EXPECT_TRUE(wait_until([&] { return engines() == 1 && desktops() == 1; }))
        << engines() << " engines, " << desktops() << " desktops\n"
        << live.log();
}

}  // namespace
