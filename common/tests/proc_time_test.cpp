/*
 * Checks the helpers that read a process's start time and tell whether it is alive, first against
 * a fake /proc tree built in a temp folder and passed in as the root, then against the running
 * kernel through the overloads that take no root. FakeProc writes a stat file with an optional
 * btime line and one stat line per pid, with the start ticks in field 22. Each expected start is
 * btime plus those ticks divided by the clock rate from sysconf. process_alive is checked on the
 * state letter and, when a start is recorded, on same_start's tolerance of one second either way.
 * The real-child test takes a forked child through running, zombie and reaped.
 */
#include "common/proc_time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBoot = 1'700'000'000;  // btime of the fake /proc, seconds since the epoch

// A fake /proc tree in a fresh temp folder: /stat with a boot time and one
// /<pid>/stat per process.
struct FakeProc {
    // Each FakeProc gets a fresh mkdtemp folder, so rows never see one another's pids; remove_all
    // takes an error_code so cleanup never throws.
    fs::path root;
    FakeProc() {
        std::string templ = (fs::temp_directory_path() / "pv-proc-XXXXXX").string();
        root = mkdtemp(templ.data());
    }
    ~FakeProc() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Parent folders are made first, so a write to "4242/stat" also creates the pid folder.
    void write(const fs::path& rel, const std::string& text) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
    // The cpu and intr lines come before btime, so the reader has to find btime by its name and
    // not by its line number; with nullopt the btime line is left out entirely.
    void boot(std::optional<std::uint64_t> btime) const {
        std::string text = "cpu  10 0 10 1000 0 0 0 0 0 0\ncpu0 10 0 10 1000 0 0 0 0 0 0\nintr 1 2 3\n";
        if (btime) text += "btime " + std::to_string(*btime) + "\n";
        text += "processes 100\n";
        write("stat", text);
    }
    // A stat line as the kernel writes it; `comm` goes between the parentheses.
    void process(int pid, const std::string& comm, char state, const std::string& start_ticks) const {
        // After the state letter the text fills fields 4 to 21 and puts start_ticks in field 22,
        // as the row comment on start_ticks expects.
        write(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + comm + ") " + state +
                                                 " 1 100 100 34816 100 4194560 500 0 0 0 10 5 0 0 20 0 1 0 " +
                                                 start_ticks + " 10000000 500 18446744073709551615\n");
    }
};

// Clock ticks per second, read at run time so the expected values follow whatever rate the host
// reports.
std::uint64_t hz() { return static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)); }

// With 100 ticks a second, ticks(120) gives "12000" and ticks(5, 99) gives "599"; both convert
// back to 120 and 5 whole seconds.
std::string ticks(std::uint64_t seconds, std::uint64_t extra_ticks = 0) {
    return std::to_string(seconds * hz() + extra_ticks);
}

}  // namespace

TEST(ProcessStartTime, FromFakeProc) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> btime;  // none: /proc/stat has no btime line
        std::string comm;
        std::string start_ticks;  // field 22
        std::optional<std::uint64_t> want;
    };
    static const Row kRows[] = {
        {"start-1.1 plain name", kBoot, "bash", ticks(120), kBoot + 120},
        {"start-1.2 name with spaces", kBoot, "tmux: server", ticks(7), kBoot + 7},
        // Fields are read after the last ')', so a name cannot shift them.
        {"start-1.3 name with parentheses", kBoot, "a) S 1 2 3 4 (b", ticks(42), kBoot + 42},
        {"start-1.4 name ending in ')'", kBoot, "x) 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9)", ticks(3),
         kBoot + 3},
        {"start-1.5 ticks below a second are dropped", kBoot, "bash", ticks(5, hz() - 1), kBoot + 5},
        {"start-1.6 started at boot", kBoot, "init", "0", kBoot},
        {"start-2.1 no btime", std::nullopt, "bash", ticks(5), std::nullopt},
        {"start-2.2 start ticks not a number", kBoot, "bash", "x", std::nullopt},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        FakeProc proc;
        proc.boot(row.btime);
        // Every row uses pid 4242 with state 'S', so only btime, the name and the start ticks
        // differ from row to row.
        proc.process(4242, row.comm, 'S', row.start_ticks);
        EXPECT_EQ(pv::process_start_time(proc.root, 4242), row.want);
    }
}

TEST(ProcessStartTime, UnreadableProcesses) {
    FakeProc proc;
    proc.boot(kBoot);
    // Pid 7's line stops at field 7, so field 22 is missing. Pid 8's line has enough fields but no
    // parentheses around its name.
    proc.write("7/stat", "7 (short) S 1 7 7 0\n");  // cut before field 22
    proc.write("8/stat", "8 no parentheses S 1 8 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 100\n");
    struct Row {
        const char* name;
        int pid;
    };
    static const Row kRows[] = {
        {"unreadable-1 no such process", 9999}, {"unreadable-2 truncated stat", 7},
        {"unreadable-3 no command name", 8},    {"unreadable-4 pid 0", 0},
        {"unreadable-5 negative pid", -1},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::process_start_time(proc.root, row.pid), std::nullopt);
        // Any pid whose start cannot be read, including 0 and negative ones, also counts as not
        // alive.
        EXPECT_FALSE(pv::process_alive(proc.root, row.pid, kBoot));
    }
}

TEST(SameStart, WithinOneSecond) {
    struct Row {
        const char* name;
        std::uint64_t a, b;
        bool same;
    };
    static const Row kRows[] = {
        {"same-1 equal", 100, 100, true},
        {"same-2 one later", 100, 101, true},
        {"same-3 one earlier", 101, 100, true},
        {"same-4 two apart", 100, 102, false},
        {"same-5 two apart the other way", 102, 100, false},
        {"same-6 no wrap at zero", 0, UINT64_MAX, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pv::same_start(row.a, row.b), row.same);
    }
}

TEST(ProcessAlive, StateAndStart) {
    struct Row {
        const char* name;
        char state;
        // The start in /proc is always kBoot + 100. Recorded values from kBoot + 99 to kBoot + 101
        // match it, while kBoot + 40 and kBoot + 102 do not.
        std::uint64_t recorded;  // start recorded for the pid; the process started at kBoot + 100
        bool alive;              // process_alive(pid)
        bool alive_since;        // process_alive(pid, recorded)
    };
    static const Row kRows[] = {
        {"alive-1.1 running", 'R', kBoot + 100, true, true},
        {"alive-1.2 sleeping", 'S', kBoot + 100, true, true},
        {"alive-1.3 disk wait", 'D', kBoot + 100, true, true},
        {"alive-1.4 stopped", 'T', kBoot + 100, true, true},
        {"alive-1.5 idle kernel thread", 'I', kBoot + 100, true, true},
        {"alive-2.1 zombie", 'Z', kBoot + 100, false, false},
        {"alive-2.2 dead", 'X', kBoot + 100, false, false},
        {"alive-3.1 recorded a second early", 'S', kBoot + 99, true, true},
        {"alive-3.2 recorded a second late", 'S', kBoot + 101, true, true},
        {"alive-3.3 number reused by a later process", 'S', kBoot + 40, true, false},
        {"alive-3.4 recorded later than the start", 'S', kBoot + 102, true, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        FakeProc proc;
        proc.boot(kBoot);
        proc.process(4242, "agent", row.state, ticks(100));
        EXPECT_EQ(pv::process_alive(proc.root, 4242), row.alive);
        EXPECT_EQ(pv::process_alive(proc.root, 4242, row.recorded), row.alive_since);
    }
}

// Against the real kernel: a child started between two readings of the clock
// has its start time between them; it stops being alive when it becomes a
// zombie, and when it is reaped.
TEST(ProcessAlive, RealChild) {
    std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child only waits for signals until the parent kills it.
    if (child == 0) {
        for (;;) pause();
    }
    std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));

    std::optional<std::uint64_t> start = pv::process_start_time(child);
    ASSERT_TRUE(start.has_value());
    // btime and start ticks are each rounded down, so the start can read up to two seconds below
    // the clock reading taken before the fork.
    EXPECT_GE(*start + 2, before);  // boot time and start ticks are each truncated
    EXPECT_LE(*start, after + 1);
    // A second reading gives the same value, so a start stored now will match the process later.
    EXPECT_EQ(pv::process_start_time(child), start);
    EXPECT_TRUE(pv::process_alive(child));
    EXPECT_TRUE(pv::process_alive(child, *start));
    // A recorded start 60 seconds after the real one is treated as a different process.
    EXPECT_FALSE(pv::process_alive(child, *start + 60));

    ASSERT_EQ(kill(child, SIGKILL), 0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so its /proc entry still exists in
    // the zombie state.
    ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);  // now a zombie, not yet reaped
    EXPECT_FALSE(pv::process_alive(child));
    EXPECT_FALSE(pv::process_alive(child, *start));

    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(pv::process_alive(child));
    // Once the child is reaped its entry is gone, so no start time can be read at all.
    EXPECT_EQ(pv::process_start_time(child), std::nullopt);
}

TEST(ProcessStartTime, OwnProcess) {
    std::optional<std::uint64_t> start = pv::process_start_time(getpid());
    ASSERT_TRUE(start.has_value());
    EXPECT_LE(*start, static_cast<std::uint64_t>(std::time(nullptr)) + 1);
    EXPECT_TRUE(pv::process_alive(getpid(), *start));
}
