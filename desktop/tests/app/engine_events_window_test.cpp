// The desktop program with a fake engine that records what it is sent: the
// requests that the hello and an installed report call for, and a start
// page that waits for the installed agents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_starter.h"
#include "support/programs.h"
#include "ui/support.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

// Starts the built desktop program with --settings against a shell script posing as the engine:
// the script prints a hello, logs the first line it reads to dir/input, prints an installed report
// naming codex, then logs every further line until it reads a shutdown request.
TEST(EngineEventsWindow, HelloAndInstalledRequestsAndTheWaitingStartPage) {
    // The test is skipped rather than failed when neither a display nor Xvfb is available.
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    TempDir dir;
    std::string d = dir.path.string();
    // The engine answers the first request with the installed report.
    auto engine = write_script(dir.path / "engine",
                               "echo '{\"type\":\"hello\",\"protocol\":3,\"version\":\"0.6.16\"}'\n"
                               "IFS= read -r line || exit 0\n"
                               "echo \"$line\" >> '" +
                                   d +
                                   "/input'\n"
                                   "echo '{\"type\":\"installed\",\"installed\":{\"kinds\":[\"codex\"],"
                                   "\"neverSetUp\":[\"codex\"]}}'\n"
                                   "while IFS= read -r line; do\n"
                                   "  echo \"$line\" >> '" +
                                   d +
                                   "/input'\n"
                                   "  [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0\n"
                                   "done\n");
    // XDG_RUNTIME_DIR below points at this folder, so it must exist before the program starts.
    std::filesystem::create_directories(dir.path / "run");
    auto error_path = dir.path / "stderr";
    // The child's error stream goes to this file, and the test later waits for the "s: activate
    // settings" line in it.
    platform::OwnedFd error_file(::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(error_file.valid());

    platform::ChildOptions options;
    options.program = PV_DESKTOP_PROGRAM;
    options.lookup = platform::ChildLookup::as_given;
    options.args = {"--settings"};
    options.streams = platform::ChildStreams::duplex;
    options.error_fd = error_file.get();
    // The engine path points at the script, and the config, data and runtime folders all lie
    // inside the temporary folder; APPDATA and LOCALAPPDATA are listed with no value.
    options.env = {{"PYRVANE_ENGINE", engine.string()}, {"PYRVANE_DEBUG", "1"},
                   {"XDG_CONFIG_HOME", d + "/config"},  {"XDG_DATA_HOME", d + "/data"},
                   {"XDG_RUNTIME_DIR", d + "/run"},     {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt}};
    auto child = platform::start_child(options);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    pid_t pid = child->pid;
    // Lines that without_no_session_lines removes don't count toward the expected text.
    auto input = [&] { return desktop_test::without_no_session_lines(read_file(dir.path / "input")); };
    auto errors = [&] { return read_file(error_path); };

    // The first request is logged before the installed report is sent and the second after it, so
    // the ids shell-1 and shell-2 show their order.
    const std::string expected =
        "{\"enabled\":true,\"requestId\":\"shell-1\",\"type\":\"computer.prepare\"}\n"
        "{\"requestId\":\"shell-2\",\"type\":\"harness.prepare\"}\n";
    // Waiting for enough bytes first keeps a half-written file from failing the exact comparison
    // below.
    EXPECT_TRUE(wait_until([&] { return input().size() >= expected.size(); })) << input();
    EXPECT_EQ(input(), expected);
    EXPECT_TRUE(wait_until([&] { return errors().find("s: activate settings\n") != std::string::npos; }))
        << errors();

    // On SIGTERM the program must exit with status 0 after sending the engine a shutdown request,
    // which the script logs before exiting.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(input(), expected + "{\"type\":\"shutdown\"}\n");
    // The activation is handled once.
    std::string text = errors();
    // Equal first and last positions mean the activation line occurs only once.
    EXPECT_EQ(text.find("s: activate settings\n"), text.rfind("s: activate settings\n")) << text;
}

}  // namespace
