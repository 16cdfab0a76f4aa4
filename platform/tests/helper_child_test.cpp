#include "platform/helper_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/helper_runner.h"

using namespace std::chrono_literals;

namespace {

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char state_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

}  // namespace

TEST(HelperChild, EndStaysOursUntilReaped) {
    auto started = platform::HelperChild::start({"true", {}, {}, {}});
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    platform::HelperChild child = std::move(started).value();
    int pid = child.pid();
    std::optional<std::uint32_t> code;
    for (int i = 0; i < 500 && !code; ++i) {
        child.pump(10ms, [](platform::ChildStream, std::string_view) {});
        auto status = child.exit_status();
        ASSERT_TRUE(status.ok());
        code = *status;
    }
    ASSERT_EQ(code, std::optional<std::uint32_t>(0));
    // Seen but not collected: the number cannot pass to another program yet.
    EXPECT_EQ(state_of(pid), 'Z');
    EXPECT_EQ(child.reap(), std::optional<std::uint32_t>(0));
    EXPECT_EQ(state_of(pid), 0);
    EXPECT_EQ(child.reap(), std::nullopt);
}

TEST(HelperChild, DroppingARunningHelperEndsAndCollectsIt) {
    int pid = 0;
    {
        auto started = platform::HelperChild::start({"sleep", {"30"}, {}, {}});
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        pid = started->pid();
        EXPECT_EQ(getpgid(pid), pid);
    }
    EXPECT_EQ(state_of(pid), 0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(HelperChild, StartFailureLeavesNothing) {
    auto started = platform::HelperChild::start({"/nonexistent/helper", {}, {}, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, "No such file or directory");
    EXPECT_EQ(started.error().sys_errno, ENOENT);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a failed start left a child to collect";
    EXPECT_EQ(errno, ECHILD);
}

namespace {

namespace fs = std::filesystem;

// A shell that starts a child of its own, writes "<its pid> <the child's>" to
// `file` and waits.
std::vector<std::string> shell_with_child(const fs::path& file) {
    return {"-c", "sleep 600 & echo \"$$ $!\" > '" + file.string() + ".tmp' && mv '" + file.string() +
                      ".tmp' '" + file.string() + "'; wait"};
}

// Gone, or a zombie that nobody here collects.
bool ended(int pid) {
    const char state = state_of(pid);
    return state == 0 || state == 'Z';
}

// Waits up to 20 s (a busy machine) for `done`.
template <class Pred>
bool wait_for(Pred done) {
    for (const auto until = std::chrono::steady_clock::now() + 20s; !done();) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::pair<int, int> read_pids(const fs::path& file) {
    std::ifstream in(file);
    int shell = 0, child = 0;
    in >> shell >> child;
    return {shell, child};
}

fs::path temp_file(const char* name) {
    return fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
}

}  // namespace

// The thread that started a watched program ends (as every thread does when
// the process dies): the watcher ends the program's whole group.
TEST(HelperChild, AWatchedGroupEndsWithTheThreadThatStartedIt) {
    const fs::path file = temp_file("pv-watched");
    fs::remove(file);
    pid_t watcher = -1;
    std::thread starter([&] {
        platform::ChildOptions options;
        options.program = "sh";
        options.args = shell_with_child(file);
        options.group = platform::ChildGroup::group;
        options.watched = true;
        auto started = platform::start_child(options);
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        watcher = started->pid;
        ASSERT_TRUE(wait_for([&] { return fs::exists(file); }));
    });
    starter.join();
    ASSERT_GT(watcher, 0);
    const auto [shell, child] = read_pids(file);
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    EXPECT_EQ(getpgid(watcher), watcher);
    EXPECT_TRUE(wait_for([&] { return ended(shell) && ended(child); }));
    int status = 0;
    ASSERT_EQ(waitpid(watcher, &status, 0), watcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    fs::remove(file);
}

// A program that dies with us needs no watcher: it is the child we get, leads
// its group, and the kernel ends it when the thread that started it ends.
TEST(HelperChild, AProgramThatDiesWithUsEndsWithTheThreadThatStartedIt) {
    pid_t program = -1;
    std::thread starter([&] {
        platform::ChildOptions options;
        options.program = "sleep";
        options.args = {"600"};
        options.group = platform::ChildGroup::group;
        options.dies_with_us = true;
        auto started = platform::start_child(options);
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        program = started->pid;
        EXPECT_NE(state_of(program), 0);
    });
    starter.join();
    ASSERT_GT(program, 0);
    EXPECT_EQ(getpgid(program), program);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);  // no watcher between: it is ours
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Run as a helper that starts nothing, its end and output are its own.
    auto out = platform::run_helper({"sh", {"-c", "echo hi; exit 3"}, {}, {}, 0, true}, 20s);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->status, 3u);
    EXPECT_EQ(out->stdout, "hi\n");
}

// The program's end is the watcher's: its exit code, or 128 + the signal.
TEST(HelperChild, TheWatcherPassesTheEndOn) {
    struct Case {
        const char* script;
        std::uint32_t code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + 9}};
    for (const Case& c : cases) {
        auto out = platform::run_helper({"sh", {"-c", c.script}, {}, {}}, 20s);
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        EXPECT_EQ(out->status, c.code) << c.script;
    }
}

// end_running_helpers ends the group of a run under way, which then returns
// at once with the helper ended by SIGKILL.
TEST(HelperChild, EndingTheRunningHelpers) {
    const fs::path file = temp_file("pv-running");
    fs::remove(file);
    std::optional<pv::Result<platform::HelperOutput>> out;
    std::thread runner([&] { out = platform::run_helper({"sh", shell_with_child(file), {}, {}}, 120s); });
    ASSERT_TRUE(wait_for([&] { return fs::exists(file); }));
    const auto [shell, child] = read_pids(file);
    const auto called = std::chrono::steady_clock::now();
    platform::end_running_helpers();
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - called, 60s);
    ASSERT_TRUE(out && out->ok());
    EXPECT_EQ((*out)->status, 128u + SIGKILL);
    EXPECT_TRUE(wait_for([&] { return ended(shell) && ended(child); }));
    // Nothing is left listed: a second call ends nothing of ours.
    platform::end_running_helpers();
    fs::remove(file);
}
