// Keeping the bus daemon running, against the fake bus program: its call log
// shows which commands each pass ran.
#include "bus/daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "bus/bus_program.h"
#include "common/whole_file.h"
#include "platform/detached_child.h"
#include "support/env_var.h"
#include "support/fake_bus.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Drives bus::DaemonKeeper against the fake bus program. Files in the fake's folder act both as
// controls (mute, up, scopes, scope-create-fail) and as records (owner, calls.log). A pass checks
// status, starts the daemon if nothing answers and waits for it, then lists scopes and creates
// pyrvane when it is not listed. A success is remembered, so a quick second ensure runs nothing;
// failures are not remembered, and a keeper searches for a stale daemon at most once. alive,
// wait_until and pid_in read process state through /proc and the fake's pid files.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter sits two characters after the last ')'. The search runs from the end
    // because the command name in parentheses may itself contain one.
    const auto close = text.rfind(')');
    // An unreadable file gives empty text and so false. A zombie counts as not alive.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    // The predicate is checked before the clock, so a condition that already holds succeeds at
    // once. Otherwise it is polled every 10 ms until the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

pid_t pid_in(const fs::path& file) {
    auto text = pv::read_whole_file(file);
    // Returns 0 when the file is missing or does not start with a number; callers treat 0 as no
    // pid.
    return text.ok() ? static_cast<pid_t>(std::atoi(text->c_str())) : 0;
}

struct BusDaemon : testing::Test {
    TempDir local;
    TempDir bin;  // a private copy of the fake goes here; it outlives the fake's final stop
    FakeBus fake;
    ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
    ScopedEnv bin_env{"PYRVANE_BUS_BIN", fake.program().string()};
    ScopedEnv dir_env{"FAKE_BUS_DIR", fake.dir().string()};
    ScopedEnv runtime_env{"VESMARK_BUS_RUNTIME_DIR", std::nullopt};

    fs::path support() const { return local.path() / "Vesmark Pyrvane"; }
    // The test process stands for a daemon that answers.
    void answering() const { fake.set("up", std::to_string(::getpid())); }
};

TEST_F(BusDaemon, StartsTheDaemonCreatesTheScopeAndRemembersIt) {
    bus::DaemonKeeper keeper;
    ASSERT_TRUE(keeper.ensure().ok());
    const auto calls = fake.calls();
    // The log holds status and start, then at least one more status until the daemon answers, then
    // the scope list and the create.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls.front(), "status");
    EXPECT_EQ(calls[1], "start");
    EXPECT_EQ(calls[calls.size() - 3], "status");
    EXPECT_EQ(calls[calls.size() - 2], "scope\tlist");
    EXPECT_EQ(calls.back(), "scope\tcreate\tpyrvane");
    // Detached, leading a session of its own, its output in a fresh log.
    const pid_t daemon = pid_in(fake.dir() / "owner");
    ASSERT_GT(daemon, 0);
    EXPECT_NE(::getsid(daemon), ::getsid(0));
    EXPECT_NE(::getpgid(daemon), ::getpgrp());
    auto log = pv::read_whole_file(support() / "vesmark-bus.log");
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(*log, "daemon " + std::to_string(daemon) + " running\n");
    // ensure also leaves the runtime folder in place.
    EXPECT_TRUE(fs::is_directory(support() / "bus" / "run"));

    // Within 60 seconds nothing is run again.
    ASSERT_TRUE(keeper.ensure().ok());
    EXPECT_EQ(fake.calls(), calls);
}

TEST_F(BusDaemon, CallersAtTheSameTimeStartOneDaemon) {
    bus::DaemonKeeper keeper;
    std::atomic<int> ok{0};
    std::vector<std::thread> callers;
    // Four threads share one keeper. All of them succeed, yet the log shows a single start and a
    // single scope list, so the pass ran once for all of them.
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            if (keeper.ensure().ok()) ++ok;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(ok.load(), 4);
    const auto calls = fake.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scope\tlist"), 1);
    // None of the callers went looking for a stale daemon.
    EXPECT_FALSE(keeper.stale_looked());
}

TEST_F(BusDaemon, TheScopeIsCreatedOnlyWhenNotListedInQuotes) {
    struct Row {
        const char* name;
        const char* listed;
        bool created;
    };
    // Only a quoted "pyrvane" counts as listed; the bare word on its own line does not.
    const Row rows[] = {
        {"listed in quotes", "[\"other\", \"pyrvane\"]\n", false},
        {"listed bare", "pyrvane\n", true},
        {"not listed", "[]\n", true},
    };
    answering();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A cleared log and a fresh keeper on each row keep one row's remembered success from
        // hiding the next row's calls.
        fake.unset("calls.log");
        fake.set("scopes", row.listed);
        bus::DaemonKeeper keeper;
        ASSERT_TRUE(keeper.ensure().ok());
        std::vector<std::string> want = {"status", "scope\tlist"};
        if (row.created) want.push_back("scope\tcreate\tpyrvane");
        EXPECT_EQ(fake.calls(), want);
    }
}

TEST_F(BusDaemon, AFailedCreateSaysWhyAndIsNotRemembered) {
    answering();
    // The spaces and line breaks around the program's reason are trimmed in the message.
    fake.set("scope-create-fail", "  \n no room for scopes \r\n");
    bus::DaemonKeeper keeper;
    auto first = keeper.ensure();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().full_text(), "couldn't create Pyrvane's Bus scope: no room for scopes");
    fake.unset("scope-create-fail");
    ASSERT_TRUE(keeper.ensure().ok());
    // Six calls: status, scope list and the failed create, then the same three again, which shows
    // the failure was not remembered.
    EXPECT_EQ(fake.calls().size(), 6u);
}

TEST_F(BusDaemon, ADaemonThatNeverAnswersFailsAfterEightSeconds) {
    // An empty mute file makes the fake daemon never answer.
    fake.set("mute", "");
    bus::DaemonKeeper keeper;
    const auto began = std::chrono::steady_clock::now();
    auto got = keeper.ensure();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), bus::kDaemonSilentText);
    // The keeper waits at least 8 seconds for an answer before giving up.
    EXPECT_GE(took, 8s);
    EXPECT_FALSE(keeper.stale_looked());
    // The scope is never listed while no daemon answers.
    for (const std::string& call : fake.calls()) EXPECT_NE(call, "scope\tlist");
}

TEST_F(BusDaemon, AStaleDaemonIsStoppedOncePerKeeper) {
    // A copy of its own, so that no other test's daemon is this program.
    fake.copy_as(bin.path() / "vesmark-bus");
    // From here on the program path is the copy, so only processes of this copy can match as
    // stale.
    ScopedEnv copy_env{"PYRVANE_BUS_BIN", fake.program().string()};
    // A daemon that owns the bus but no longer answers, and another run of
    // the same program that is not a daemon.
    fake.set("mute", "");
    // Started while muted, this daemon records its pid as owner but does not answer.
    ASSERT_TRUE(platform::start_detached(fake.program().string(), {"start"}).ok());
    ASSERT_TRUE(wait_until([&] { return pid_in(fake.dir() / "owner") > 0; }, 10s));
    const pid_t stale = pid_in(fake.dir() / "owner");
    testing_support::LiveProcess idle({fake.program().string(), "idle"});
    ASSERT_TRUE(idle.started());
    // Waits until the idle run is under way, so that it exists when the keeper searches.
    ASSERT_TRUE(fake.wait_for_call("idle", 10s));
    fake.unset("mute");

    // A zero confirmed_for keeps the second ensure below from being skipped as recently confirmed.
    bus::DaemonKeeper keeper(bus::DaemonTiming{.confirmed_for = 0ms, .start_wait = 8s});
    testing::internal::CaptureStderr();
    auto got = keeper.ensure();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(got.ok()) << got.error().full_text();
    // Stopping the stale daemon is announced with exactly one line on standard error.
    EXPECT_EQ(err, std::string(bus::kStaleStoppedLine) + "\n");
    EXPECT_TRUE(wait_until([&] { return !alive(stale); }, 5s));
    // The idle run of the same program is still running, since only a `start` process counts as
    // stale.
    EXPECT_FALSE(idle.wait_exit(0ms).has_value());
    EXPECT_TRUE(keeper.stale_looked());
    const pid_t fresh = pid_in(fake.dir() / "up");
    // The daemon now answering is a new process, not the stopped one.
    EXPECT_NE(fresh, stale);
    EXPECT_TRUE(alive(fresh));

    // The daemon stops answering: this keeper has already looked once, so
    // nothing is stopped and the pass fails.
    fake.unset("up");
    testing::internal::CaptureStderr();
    auto again = keeper.ensure();
    const std::string quiet = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().full_text(), bus::kDaemonSilentText);
    EXPECT_EQ(quiet, "");
    EXPECT_TRUE(alive(fresh));
}

TEST(BusDaemonParts, WhichProcessesAreStaleDaemons) {
    const fs::path program = "/opt/bus/vesmark-bus";
    struct Row {
        const char* name;
        bus::ProcessFacts facts;
        bool stale;
    };
    // A process is stale only when its executable is the bus program, it runs as the given user,
    // and its second argument is exactly `start`. The first argument is ignored and later words
    // may follow, but matching is case-sensitive and unknown facts never match.
    const Row rows[] = {
        {"our start", {program, {"vesmark-bus", "start"}, 1000}, true},
        {"our start with more words", {program, {"x", "start", "--quiet"}, 1000}, true},
        {"our stop", {program, {"vesmark-bus", "stop"}, 1000}, false},
        {"our link", {program, {"vesmark-bus", "link", "start"}, 1000}, false},
        {"the word alone", {program, {"start"}, 1000}, false},
        {"another user's start", {program, {"vesmark-bus", "start"}, 1001}, false},
        {"an unknown user's start", {program, {"vesmark-bus", "start"}, std::nullopt}, false},
        {"another program's start", {fs::path("/opt/bus/other"), {"vesmark-bus", "start"}, 1000}, false},
        {"an unknown program", {std::nullopt, {"vesmark-bus", "start"}, 1000}, false},
        {"start in other letters", {program, {"vesmark-bus", "Start"}, 1000}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row is judged against the same program and user id 1000.
        EXPECT_EQ(bus::is_stale_daemon(row.facts, program, 1000), row.stale);
    }
}

}  // namespace
