// Background children: a session of their own, the null device on every
// standard stream or a log file for output and error, ended and collected on
// demand or by a background thread, or handed over to the caller.
#include "platform/background_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Fields 4..6 of /proc/<pid>/stat: parent, process group, session.
struct Stat {
    long parent = 0, group = 0, session = 0;
};

Stat stat_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stat s;
    if (text.empty()) return s;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    char state = 0;
    fields >> state >> s.parent >> s.group >> s.session;
    return s;
}

// Waits until the child runs its program (its exe is no longer ours).
bool runs(pid_t pid, const fs::path& exe) {
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(BackgroundChild, RunsInItsOwnSessionOnTheNullDevice) {
    auto child = platform::BackgroundChild::start("sleep", {"30"});
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    const pid_t pid = child->pid();
    ASSERT_TRUE(runs(pid, fs::canonical("/usr/bin/sleep")));
    const Stat s = stat_of(pid);
    EXPECT_EQ(s.parent, ::getpid());
    EXPECT_EQ(s.session, pid);
    EXPECT_EQ(s.group, pid);
    for (int fd = 0; fd < 3; ++fd)
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)),
                  "/dev/null");

    auto ended = child->ended();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(*ended);
    child->kill();
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        auto e = child->ended();
        ASSERT_TRUE(e.ok());
        gone = *e;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // collected
}

TEST(BackgroundChild, CollectedInTheBackground) {
    auto child = platform::BackgroundChild::start("true", {});
    ASSERT_TRUE(child.ok());
    const pid_t pid = child->pid();
    platform::collect_in_background(std::move(child).value());
    bool collected = false;
    for (int i = 0; i < 500 && !collected; ++i) {
        collected = ::kill(pid, 0) != 0;
        if (!collected) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(collected);

    // A child dropped while it runs is ended and collected.
    pid_t dropped = -1;
    {
        auto running = platform::BackgroundChild::start("sleep", {"30"});
        ASSERT_TRUE(running.ok());
        dropped = running->pid();
    }
    EXPECT_NE(::kill(dropped, 0), 0);
}

// Output and error are appended to the log, after what it already held;
// input stays on the null device, and the environment changes reach the
// program.
TEST(BackgroundChild, AppendsOutputAndErrorToALog) {
    const fs::path dir = fs::temp_directory_path() / ("pv-bg-log-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "child.log";
    {
        // A new log is made 0600.
        auto first =
            platform::BackgroundChild::start(platform::BackgroundSpec{"sh", {"-c", "echo before"}, {}, log});
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        first->reap();
        EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    platform::BackgroundSpec spec{"sh",
                                  {"-c", "echo \"out $PV_BG_WORD\"; echo err >&2; exec sleep 30"},
                                  {{"PV_BG_WORD", "given"}},
                                  log};
    auto child = platform::BackgroundChild::start(spec);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    const pid_t pid = child->pid();
    ASSERT_TRUE(runs(pid, fs::canonical("/usr/bin/sleep")));
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    EXPECT_EQ(fs::read_symlink(fds + "0"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(fds + "1"), log);
    EXPECT_EQ(fs::read_symlink(fds + "2"), log);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "before\nout given\nerr\n");
    child->kill();
    child->reap();

    // A log that cannot be opened: the null device instead.
    spec.log = dir / "no-such-folder" / "child.log";
    spec.args = {"30"};
    spec.program = "sleep";
    auto quiet = platform::BackgroundChild::start(spec);
    ASSERT_TRUE(quiet.ok()) << quiet.error().full_text();
    ASSERT_TRUE(runs(quiet->pid(), fs::canonical("/usr/bin/sleep")));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(quiet->pid()) + "/fd/1"), "/dev/null");
    fs::remove_all(dir);
}

// Handed over, the program outlives its BackgroundChild; the pidfd tells
// its end.
TEST(BackgroundChild, HandedOverOutlivesTheObject) {
    platform::HandedOverChild handed;
    {
        auto child = platform::BackgroundChild::start("sleep", {"30"});
        ASSERT_TRUE(child.ok());
        handed = std::move(child).value().hand_over();
    }
    ASSERT_GT(handed.pid, 0);
    ASSERT_TRUE(handed.pidfd.valid());
    EXPECT_EQ(::kill(handed.pid, 0), 0);
    EXPECT_EQ(::waitpid(handed.pid, nullptr, WNOHANG), 0);
    ::kill(handed.pid, SIGKILL);
    EXPECT_EQ(::waitpid(handed.pid, nullptr, 0), handed.pid);
}

TEST(BackgroundChild, Failures) {
    struct Row {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int err;
    };
    const Row rows[] = {
        {"background-2.1 not on PATH", "pyrvane-no-such-program", {}, ENOENT},
        {"background-2.2 no such file", "/nonexistent/program", {}, ENOENT},
        {"background-2.3 NUL in an argument", "true", {std::string("a\0b", 3)}, EINVAL},
        {"background-2.4 a folder", "/tmp", {}, EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto child = platform::BackgroundChild::start(row.program, row.args);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().sys_errno, row.err);
        EXPECT_EQ(child.error().message, std::strerror(row.err));
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
