/*
 * Tests run::run_helper, which starts a Command under a time limit and returns its exit status
 * with captured standard output and error, or an error. Table-driven cases cover exit codes,
 * deaths by signal, large and binary output, start failures with their errno, the per-stream
 * output budget and the timed-out text. Other tests read /proc to check two things: that a
 * deadline ends the helper and what it started, and that the helper starts in a process group of
 * its watcher with no inherited descriptor and no blocked or ignored signal. The local helpers
 * build Commands, poll until a process has ended, make temporary folders and list a group's live
 * members from /proc.
 */
#include "run/run_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/proc_time.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Only program and args are set; cwd, env and output_budget keep their defaults.
run::Command cmd(std::string program, std::vector<std::string> args = {}) {
    run::Command c;
    c.program = std::move(program);
    c.args = std::move(args);
    return c;
}

// Running through sh -c lets tests use redirection, background jobs, $$ and $!.
run::Command sh(std::string script) { return cmd("sh", {"-c", std::move(script)}); }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// True once `pid` has ended (a zombie counts as ended), waiting up to 5 s for
// the kill to land and the process to be collected by its new parent.
bool ends_soon(int pid) {
    // 500 polls of 10 ms give the 5 s bound.
    for (int i = 0; i < 500; ++i) {
        if (!pv::process_alive(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A fresh folder under the test's temporary folder, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // buffer; the filled-in buffer becomes path.
        std::string tmpl = (fs::temp_directory_path() / "pv-run-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    // remove_all also deletes the files tests wrote inside.
    ~TempDir() { fs::remove_all(path); }
};

// The processes of group `pgid` that are still alive (zombies left out).
std::vector<int> live_in_group(int pgid) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only all-digit entries in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name in stat is in parentheses and may itself hold spaces or ')', so fields
        // are read after the last ')'; close + 2 skips the ") ".
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        char state = 0;
        int ppid = 0, group = 0;
        // After the name come the state, the parent pid and the process group, in that order.
        fields >> state >> ppid >> group;
        // Processes in state Z or X have ended but may not yet be collected, so they do not count
        // as live.
        if (group == pgid && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<int> read_pids(const fs::path& file) {
    std::ifstream in(file);
    std::vector<int> pids;
    // Reads whitespace-separated numbers until the end of the file or the first thing that is not
    // a number.
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
}

}  // namespace

TEST(RunHelper, StatusAndOutputs) {
    struct Row {
        const char* name;
        run::Command command;
        std::uint32_t status;
        std::string out;
        std::string err;
    };
    // A death by signal gives 128 plus the signal number as its status, as a shell reports it.
    const Row rows[] = {
        {"run-1.1 exits at once with 3, prints nothing", sh("exit 3"), 3, "", ""},
        {"run-1.2 both streams and a failing code", sh("printf out; printf err >&2; exit 5"), 5, "out",
         "err"},
        {"run-1.3 standard input is empty", cmd("cat"), 0, "", ""},
        {"run-1.4 ended by SIGTERM", sh("kill -TERM $$"), 128 + SIGTERM, "", ""},
        {"run-1.5 ended by SIGKILL", sh("kill -KILL $$"), 128 + SIGKILL, "", ""},
        {"run-1.6 arguments reach the program as they are",
         cmd("printf", {"%s|", "a b", "$HOME", "*", "'q'", ""}), 0, "a b|$HOME|*|'q'||", ""},
        {"run-1.7 a path with a slash is run as it is", cmd("/bin/sh", {"-c", "echo hi"}), 0, "hi\n", ""},
        {"run-1.8 binary bytes are kept", cmd("printf", {"a\\000b\\377"}), 0, std::string("a\0b\xff", 4), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 10 s is far above what any row needs, so no row should end by timeout.
        auto r = run::run_helper(row.command, 10s);
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->stdout, row.out);
        EXPECT_EQ(r->stderr, row.err);
    }
}

TEST(RunHelper, LargeOutputsComplete) {
    struct Row {
        const char* name;
        std::string script;
        std::size_t out_size;
        std::size_t err_size;
    };
    // Each row writes more than a pipe holds. If run_helper drained one stream to the end before
    // the other, the writer would block on the unread pipe and the run would end only at the 20 s
    // limit.
    static const Row kRows[] = {
        // More than a pipe holds, on the stream read second.
        {"big-1.1 70 KiB on standard error only", "head -c 71680 /dev/zero >&2", 0, 71680},
        {"big-1.2 70 KiB on standard output only", "head -c 71680 /dev/zero", 71680, 0},
        {"big-1.3 1 MiB on both at once", "head -c 1048576 /dev/zero >&2 & head -c 1048576 /dev/zero; wait",
         1048576, 1048576},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto r = run::run_helper(sh(row.script), 20s);
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ(r->status, 0u);
        // /dev/zero gives NUL bytes, so the expected output is out_size zero characters.
        EXPECT_EQ(r->stdout, std::string(row.out_size, '\0'));
        EXPECT_EQ(r->stderr, std::string(row.err_size, '\0'));
    }
}

TEST(RunHelper, DeadlineEndsAHelperThatSleeps) {
    Clock::time_point t0 = Clock::now();
    auto r = run::run_helper(cmd("sleep", {"10"}), 3s);
    double took = seconds_since(t0);
    ASSERT_FALSE(r.ok());
    // The message is the limit in seconds with one decimal, built as timed_out_text builds it.
    EXPECT_EQ(r.error().message, "gave up after 3.0 s");
    // A timeout carries no causes, and is_timed_out recognises it.
    EXPECT_TRUE(r.error().causes.empty());
    EXPECT_TRUE(run::is_timed_out(r.error()));
    // The lower bound shows the helper ran until the limit; the upper bound leaves room for
    // killing and collecting it.
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 8.0);
}

TEST(RunHelper, DeadlineEndsTheHelperAndWhatItStarted) {
    TempDir dir;
    fs::path pids = dir.path / "pids";
    // The helper writes its own number and that of a child it forked, then waits.
    auto r = run::run_helper(sh("echo $$ > '" + pids.string() + "'; sleep 30 & echo $! >> '" + pids.string() +
                                "'; printf partial; wait"),
                             3s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "gave up after 3.0 s");
    // The first number is the shell's own ($$) and the second is the background sleep's ($!).
    std::vector<int> started = read_pids(pids);
    ASSERT_EQ(started.size(), 2u);
    for (int pid : started) {
        SCOPED_TRACE(pid);
        // ends_soon treats zombies as ended, since the killed processes may not yet have been
        // collected.
        EXPECT_TRUE(ends_soon(pid));
    }
    EXPECT_TRUE(live_in_group(started[0]).empty()) << "the helper's process group still has members";
}

TEST(RunHelper, ChildHoldingOutputEndsAtTheDeadline) {
    // The helper exits at once; the sleep it started keeps standard output open.
    Clock::time_point t0 = Clock::now();
    // The shell exits with 4 at once, but the background sleep keeps standard output open, so the
    // run lasts until the 2 s limit. The result is still ok and carries the shell's status.
    auto r = run::run_helper(sh("echo early; sleep 30 & echo $!; exit 4"), 2s);
    double took = seconds_since(t0);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(r->status, 4u);
    std::istringstream lines(r->stdout);
    std::string first;
    int child = 0;
    lines >> first >> child;
    EXPECT_EQ(first, "early");
    ASSERT_GT(child, 0) << r->stdout;
    // The sleep that held the pipe open is ended at the deadline.
    EXPECT_TRUE(ends_soon(child));
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 7.0);
}

TEST(RunHelper, StartFailures) {
    TempDir dir;
    fs::path plain = dir.path / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    // Read and write for the owner but no execute bit, so starting the file fails with EACCES.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);

    struct Row {
        const char* name;
        run::Command command;
        std::string text;  // full text: message and causes
        int sys_errno;
    };
    run::Command bad_cwd = cmd("pwd");
    // The missing working folder is reported under "starting pwd" with ENOENT.
    bad_cwd.cwd = dir.path / "missing";
    run::Command bad_env = cmd("true");
    // An environment name containing '=' is refused with EINVAL.
    bad_env.env.push_back({"A=B", "x"});
    const Row rows[] = {
        {"start-1.1 a path that does not exist", cmd("/nonexistent/pyrvane-helper"),
         "starting /nonexistent/pyrvane-helper: No such file or directory", ENOENT},
        {"start-1.2 a name not on the PATH", cmd("pyrvane-no-such-helper"),
         "starting pyrvane-no-such-helper: No such file or directory", ENOENT},
        {"start-1.3 a file that may not be run", cmd(plain.string()),
         "starting " + plain.string() + ": Permission denied", EACCES},
        {"start-1.4 a working folder that does not exist", bad_cwd, "starting pwd: No such file or directory",
         ENOENT},
        {"start-1.5 an environment name with =", bad_env, "starting true: Invalid argument", EINVAL},
        {"start-1.6 an argument with NUL", cmd("echo", {std::string("a\0b", 3)}),
         "starting echo: Invalid argument", EINVAL},
        {"start-1.7 an empty program", cmd(""), "starting : No such file or directory", ENOENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = run::run_helper(row.command, 5s);
        ASSERT_FALSE(r.ok());
        // full_text joins the message and its causes; each row expects "starting <program>:
        // <system error text>".
        EXPECT_EQ(r.error().full_text(), row.text);
        EXPECT_EQ(r.error().sys_errno, row.sys_errno);
        // A start failure is never reported as a timeout.
        EXPECT_FALSE(run::is_timed_out(r.error()));
    }
}

TEST(RunHelper, EnvironmentAndFolder) {
    TempDir dir;
    // Set in this process's own environment so the nullopt entry below can show that an inherited
    // variable is removed.
    setenv("PV_RUN_TEST_GONE", "1", 1);
    run::Command c =
        cmd("sh", {"-c", "pwd; echo \"${PV_RUN_TEST_SET-unset}\"; echo \"${PV_RUN_TEST_GONE-unset}\""});
    c.cwd = dir.path;
    // Entries apply in order: the second PV_RUN_TEST_SET replaces "first" with "a b", and nullopt
    // unsets PV_RUN_TEST_GONE for the helper.
    c.env = {{"PV_RUN_TEST_SET", "first"}, {"PV_RUN_TEST_GONE", std::nullopt}, {"PV_RUN_TEST_SET", "a b"}};
    auto r = run::run_helper(c, 10s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    // pwd prints the working folder, then the last value set, then "unset" for the removed
    // variable.
    EXPECT_EQ(r->stdout, dir.path.string() + "\na b\nunset\n");
    // Restores this process's environment so later tests are not affected.
    unsetenv("PV_RUN_TEST_GONE");

    // The program is looked up on the PATH the helper gets.
    fs::path tool = dir.path / "pv-run-test-tool";
    std::ofstream(tool) << "#!/bin/sh\necho from-tool\n";
    fs::permissions(tool, fs::perms::owner_all);
    run::Command found = cmd("pv-run-test-tool");
    // The program is looked up on the PATH set in the Command: the missing first folder is passed
    // over and the tool is found in the temporary folder.
    found.env = {{"PATH", "/nonexistent::" + dir.path.string()}};
    auto f = run::run_helper(found, 10s);
    ASSERT_TRUE(f.ok()) << f.error().full_text();
    EXPECT_EQ(f->stdout, "from-tool\n");
}

TEST(RunHelper, OutputBudget) {
    struct Row {
        const char* name;
        std::string script;
        std::size_t budget;
        bool ok;
    };
    // The budget counts bytes per stream, and 0 means no budget.
    static const Row kRows[] = {
        {"budget-1.1 exactly the budget", "head -c 100000 /dev/zero", 100000, true},
        {"budget-1.2 one byte over on standard output", "head -c 100001 /dev/zero", 100000, false},
        {"budget-1.3 one byte over on standard error", "head -c 100001 /dev/zero >&2", 100000, false},
        {"budget-1.4 the budget is per stream", "head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2",
         100000, true},
        {"budget-1.5 no budget", "head -c 300000 /dev/zero", 0, true},
        {"budget-1.6 a helper that keeps writing", "yes", 100000, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        run::Command c = sh(row.script);
        c.output_budget = row.budget;
        // An over-budget run fails with a fixed text. For yes, which never stops by itself, that
        // text shows the budget ended it rather than the 20 s limit.
        auto r = run::run_helper(c, 20s);
        if (row.ok) {
            ASSERT_TRUE(r.ok()) << r.error().full_text();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().full_text(), "helper exceeded its output limit");
        }
    }
}

TEST(RunHelper, TimedOutText) {
    struct Row {
        const char* name;
        std::chrono::nanoseconds limit;
        const char* text;
    };
    static const Row kRows[] = {
        {"text-1.1 three seconds", 3s, "gave up after 3.0 s"},
        {"text-1.2 two minutes", 120s, "gave up after 120.0 s"},
        {"text-1.3 ten seconds", 10s, "gave up after 10.0 s"},
        {"text-1.4 a fraction", 1500ms, "gave up after 1.5 s"},
        {"text-1.5 zero", 0s, "gave up after 0.0 s"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The limit is shown in seconds with one decimal: 1500 ms gives "1.5" and 120 s gives
        // "120.0".
        EXPECT_EQ(run::timed_out_text(row.limit), row.text);
    }
    // An error with the same message but not made by a timeout is not recognised as one.
    EXPECT_FALSE(run::is_timed_out(pv::Error("gave up after 3.0 s")));
}

TEST(RunHelper, HelperGetsAFreshProcess) {
    // An open descriptor without close-on-exec stays with the engine.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // A descriptor made by dup2 does not have close-on-exec, so only run_helper itself can keep it
    // from the helper.
    ASSERT_EQ(dup2(leaked, 77), 77);
    close(leaked);
    auto fd = run::run_helper(cmd("test", {"-e", "/proc/self/fd/77"}), 10s);
    close(77);
    ASSERT_TRUE(fd.ok()) << fd.error().full_text();
    // test -e exits with 1 when the path is missing, so status 1 means descriptor 77 was closed in
    // the helper.
    EXPECT_EQ(fd->status, 1u) << "descriptor 77 reached the helper";

    // A process group of its own, led by its watcher, which is our child.
    auto stat = run::run_helper(cmd("sh", {"-c", "cat /proc/$$/stat /proc/$PPID/stat"}), 10s);
    ASSERT_TRUE(stat.ok()) << stat.error().full_text();
    struct Stat {
        int pid = 0, ppid = 0, pgrp = 0;
    };
    auto parse = [](const std::string& line) {
        Stat s;
        s.pid = std::stoi(line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        fields >> state >> s.ppid >> s.pgrp;
        return s;
    };
    // If there is no newline, find gives npos and + 1 wraps to 0, which the assertion catches.
    const std::size_t second = stat->stdout.find('\n') + 1;
    ASSERT_GT(second, 0u);
    const Stat helper = parse(stat->stdout.substr(0, second));
    const Stat watcher = parse(stat->stdout.substr(second));
    // The helper's parent is the watcher, the watcher's parent is this test process, and both are
    // in the group whose id is the watcher's pid.
    EXPECT_EQ(helper.ppid, watcher.pid);
    EXPECT_EQ(watcher.ppid, getpid());
    EXPECT_EQ(watcher.pgrp, watcher.pid) << "the watcher does not lead the group";
    EXPECT_EQ(helper.pgrp, watcher.pid) << "not in the watcher's group";

    // No signal blocked or ignored, even one the engine ignores.
    auto old = signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored here, so an inherited disposition would show in SigIgn; all-zero masks
    // show the helper starts with none.
    auto sig = run::run_helper(cmd("grep", {"^Sig[BI]", "/proc/self/status"}), 10s);
    // Restores the previous SIGPIPE disposition for the remaining tests.
    signal(SIGPIPE, old);
    ASSERT_TRUE(sig.ok()) << sig.error().full_text();
    EXPECT_EQ(sig->stdout, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(RunHelper, ManyThreadsAtOnce) {
    // Eight threads each run ten helpers at once. Each thread's joined output must be ten copies
    // of its own digit, so no run's output reaches another run.
    constexpr int kThreads = 8;
    std::vector<std::string> outs(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i, &outs] {
            for (int k = 0; k < 10; ++k) {
                auto r = run::run_helper(cmd("printf", {"%s", std::to_string(i)}), 10s);
                if (r.ok()) outs[i] += r->stdout;
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(outs[i], std::string(10, static_cast<char>('0' + i)));
}

TEST(RunHelper, LimitEdges) {
    // A limit beyond any run.
    auto r = run::run_helper(cmd("true"), std::chrono::nanoseconds::max());
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(r->status, 0u);
    // No time at all: the helper is ended at once.
    Clock::time_point t0 = Clock::now();
    // With a zero limit the 10 s sleep is ended at once, with the text "0.0 s"; the 5 s bound is
    // far below the sleep's length.
    auto z = run::run_helper(cmd("sleep", {"10"}), 0s);
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error().message, "gave up after 0.0 s");
    EXPECT_LT(seconds_since(t0), 5.0);
}
