// The desktop started plainly, on the X display the tests run on (or a
// private Xvfb), with a fake engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <thread>

#include "app/windows/native_window.h"
#include "platform/child_starter.h"
#include "support/programs.h"
#include "support/x11_probe.h"
#include "ui/support.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

TEST(WindowRunner, OpensTheEdgeWindowAndSigtermStopsTheEngine) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto screen = desktop_test::x11_screen();
    ASSERT_TRUE(screen);
    TempDir dir;
    std::string d = dir.path.string();
    auto engine =
        write_script(dir.path / "engine", "echo \"$@\" > '" + d +
                                              "/argv'\n"
                                              "echo '{\"type\":\"hello\",\"protocol\":3}'\n"
                                              "while IFS= read -r line; do\n"
                                              "  echo \"$line\" >> '" +
                                              d +
                                              "/input'\n"
                                              "  [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0\n"
                                              "done\n");
    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.env = {{"PYRVANE_ENGINE", engine.string()},
                   {"XDG_CONFIG_HOME", d + "/config"},
                   {"XDG_DATA_HOME", d + "/data"},
                   {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt}};
    options.env.push_back({"XDG_RUNTIME_DIR", d});  // a single-instance socket of its own
    auto child = platform::start_child(options);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    pid_t pid = child->pid;

    std::optional<desktop_test::X11Window> window;
    ASSERT_TRUE(wait_until([&] {
        window = desktop_test::find_x11_window("Vesmark Pyrvane", pid);
        return window && window->mapped;
    }));
    auto expected = app::native_window_options(
        {{0, 0, static_cast<float>(screen->width), static_cast<float>(screen->height)}});
    EXPECT_EQ(window->width, 50);
    EXPECT_EQ(window->height, 50);
    EXPECT_EQ(window->x, std::lround(expected.x));
    EXPECT_EQ(window->y, std::lround(expected.y));
    EXPECT_EQ(window->class_name, app::kAppId);
    EXPECT_NE(std::find(window->states.begin(), window->states.end(), "_NET_WM_STATE_SKIP_TASKBAR"),
              window->states.end());
    ASSERT_TRUE(wait_until([&] { return read_file(dir.path / "argv") == "serve\n"; }));
    // The request the hello asks for: the lines sent before it (the phone's
    // and the session's) may still arrive one at a time.
    ASSERT_TRUE(wait_until(
        [&] { return read_file(dir.path / "input").find("computer.prepare") != std::string::npos; }));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The hello asks for computer use (on in a fresh profile); then the shutdown.
    EXPECT_EQ(desktop_test::without_no_session_lines(read_file(dir.path / "input")),
              "{\"enabled\":true,\"requestId\":\"shell-1\",\"type\":\"computer.prepare\"}\n"
              "{\"type\":\"shutdown\"}\n");
}

// An engine that greets and ends at once is restarted three times; the
// fourth end leaves it failed, and nothing starts it again.
TEST(WindowRunner, RestartsADyingEngineThreeTimes) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    TempDir dir;
    std::string d = dir.path.string();
    // Only the serving engine counts, not the hooks status the desktop asks for.
    auto engine = write_script(dir.path / "engine",
                               "[ \"$1\" = hooks ] && exit 0\n"
                               "n=$(( $(cat '" +
                                   d +
                                   "/count' 2>/dev/null || echo 0) + 1 ))\n"
                                   "echo $n > '" +
                                   d + "/count.tmp' && mv '" + d + "/count.tmp' '" + d +
                                   "/count'\n"
                                   "echo \"run $n\" >&2\n"
                                   "echo '{\"type\":\"hello\",\"protocol\":3}'\n");
    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.env = {{"PYRVANE_ENGINE", engine.string()},
                   {"XDG_CONFIG_HOME", d + "/config"},
                   {"XDG_DATA_HOME", d + "/data"},
                   {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt}};
    options.env.push_back({"XDG_RUNTIME_DIR", d});  // a single-instance socket of its own
    auto started = std::chrono::steady_clock::now();
    auto child = platform::start_child(options);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    pid_t pid = child->pid;
    auto count = [&] { return read_file(dir.path / "count"); };

    EXPECT_TRUE(wait_until([&] { return count() == "4\n"; }, std::chrono::seconds(15))) << count();
    // Nothing more within the first 30 s.
    std::this_thread::sleep_until(started + std::chrono::seconds(30));
    EXPECT_EQ(count(), "4\n");
    auto logs = dir.path / "data" / "Vesmark Pyrvane" / "logs";
    EXPECT_EQ(read_file(logs / "engine.log"), "run 4\n");
    EXPECT_EQ(read_file(logs / "engine-previous.log"), "run 3\n");

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
