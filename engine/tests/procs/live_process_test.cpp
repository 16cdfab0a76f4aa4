// The process table over the real /proc, with children this test starts: a
// plain one, one on a pseudo terminal with a grandchild in the terminal's
// foreground, and one whose parent has exited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/proc_time.h"
#include "platform/ancestors.h"
#include "platform/proc_reader.h"
#include "platform/process_info.h"
#include "procs/process_tree.h"
#include "procs/terminal.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSleep = "/bin/sleep";

// Child side, after fork: only async-signal-safe calls until exec.
[[noreturn]] void exec_sleep(const char* arg0, const char* seconds) {
    const char* argv[] = {arg0, seconds, nullptr};
    execv(kSleep, const_cast<char* const*>(argv));
    _exit(127);
}

// Waits until every holder of the pipe's write end has run exec (the end is
// close-on-exec) or exited; false after 10 seconds.
bool wait_for_exec(int read_end) {
    pollfd p{read_end, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, 10'000);
        if (r <= 0) return false;
        char b;
        ssize_t n = read(read_end, &b, 1);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

void kill_and_reap(pid_t pid, bool ours) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    if (ours) waitpid(pid, nullptr, 0);
}

// What the test started; killed afterwards.
struct Family {
    pid_t plain = -1;     // setsid, no terminal
    pid_t on_pty = -1;    // session leader on a new pty
    pid_t fg_child = -1;  // its child, in a group of its own that holds the foreground
    pid_t orphan = -1;    // its parent exited
    int master = -1;
    std::string pts;  // "pts/N" of the pty

    ~Family() {
        kill_and_reap(plain, true);
        kill_and_reap(fg_child, false);
        kill_and_reap(on_pty, true);
        kill_and_reap(orphan, false);
        if (master >= 0) close(master);
    }
};

}  // namespace

TEST(LiveProcesses, EntriesOfRealChildren) {
    const std::uint64_t t0 = static_cast<std::uint64_t>(std::time(nullptr));
    Family f;
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    int gc_pipe[2];  // the pty child tells its child's pid through it
    ASSERT_EQ(pipe2(gc_pipe, O_CLOEXEC), 0);
    int orphan_pipe[2];  // the orphan's parent tells the orphan's pid
    ASSERT_EQ(pipe2(orphan_pipe, O_CLOEXEC), 0);

    f.plain = fork();
    ASSERT_GE(f.plain, 0);
    if (f.plain == 0) {
        setsid();
        exec_sleep("pv plain sleeper", "300");
    }

    f.on_pty = forkpty(&f.master, nullptr, nullptr, nullptr);
    ASSERT_GE(f.on_pty, 0);
    if (f.on_pty == 0) {
        pid_t gc = fork();
        if (gc < 0) _exit(126);
        if (gc == 0) {
            setpgid(0, 0);
            exec_sleep("pv fg sleeper", "301");
        }
        setpgid(gc, gc);
        if (tcsetpgrp(STDIN_FILENO, gc) != 0) _exit(125);
        if (write(gc_pipe[1], &gc, sizeof gc) != static_cast<ssize_t>(sizeof gc)) _exit(124);
        exec_sleep("pv pty sleeper", "302");
    }
    f.pts = std::string(ptsname(f.master)).substr(5);  // without "/dev/"

    pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        pid_t o = fork();
        if (o == 0) exec_sleep("pv orphan sleeper", "303");
        if (write(orphan_pipe[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) _exit(124);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(middle, &status, 0), middle);
    for (int fd : {ready[1], gc_pipe[1], orphan_pipe[1]}) close(fd);
    ASSERT_EQ(read(gc_pipe[0], &f.fg_child, sizeof f.fg_child), static_cast<ssize_t>(sizeof f.fg_child));
    ASSERT_EQ(read(orphan_pipe[0], &f.orphan, sizeof f.orphan), static_cast<ssize_t>(sizeof f.orphan));
    close(gc_pipe[0]);
    close(orphan_pipe[0]);
    // Every child and grandchild holds a copy of `ready`; its end means all ran exec.
    ASSERT_TRUE(wait_for_exec(ready[0]));
    close(ready[0]);

    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    procs::ProcTable table = procs::process_tree(system, cache);
    const std::uint64_t t1 = static_cast<std::uint64_t>(std::time(nullptr));
    const fs::path sleep_exe = fs::canonical(kSleep);

    struct Want {
        const char* name;
        pid_t pid;
        std::uint32_t parent;
        const char* arg0;
        const char* seconds;
        std::optional<std::string> tty;
        std::uint32_t pgrp;
        std::uint32_t fg_pgrp;
    };
    const auto u = [](pid_t p) { return static_cast<std::uint32_t>(p); };
    // The orphan was handed to pid 1 (no parent known) or to a subreaper above us.
    std::optional<platform::ProcRow> orphan_row = platform::ProcfsReader().row(u(f.orphan));
    ASSERT_TRUE(orphan_row);
    ASSERT_NE(orphan_row->parent, u(middle));
    const std::uint32_t orphan_parent = orphan_row->parent == 1 ? 0 : orphan_row->parent;
    // The orphan stays in our group and on our terminal, if we have one.
    ASSERT_TRUE(table.contains(u(getpid())));
    const procs::ProcEntry& self = table.at(u(getpid()));
    const Want wants[] = {
        {"live-1 plain child", f.plain, u(getpid()), "pv plain sleeper", "300", std::nullopt, u(f.plain), 0},
        {"live-2 pty child", f.on_pty, u(getpid()), "pv pty sleeper", "302", f.pts, u(f.on_pty),
         u(f.fg_child)},
        {"live-3 its foreground child", f.fg_child, u(f.on_pty), "pv fg sleeper", "301", f.pts, u(f.fg_child),
         u(f.fg_child)},
        {"live-4 orphan", f.orphan, orphan_parent, "pv orphan sleeper", "303", self.tty, u(getpgrp()),
         self.fg_pgrp},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        auto it = table.find(u(w.pid));
        ASSERT_NE(it, table.end());
        const procs::ProcEntry& e = it->second;
        EXPECT_EQ(e.pid, u(w.pid));
        EXPECT_EQ(e.parent, w.parent);
        EXPECT_GE(e.start + 1, t0);
        EXPECT_LE(e.start, t1 + 1);
        EXPECT_TRUE(pv::same_start(e.start, pv::process_start_time(w.pid).value_or(0)));
        EXPECT_EQ(e.name, "sleep");
        EXPECT_EQ(e.exe, sleep_exe);
        EXPECT_EQ(e.cmd, (std::vector<std::string>{w.arg0, w.seconds}));
        EXPECT_FALSE(e.cwd);
        EXPECT_EQ(e.tty, w.tty);
        EXPECT_EQ(e.pgrp, w.pgrp);
        EXPECT_EQ(e.fg_pgrp, w.fg_pgrp);

        std::optional<platform::ProcessInfo> info = platform::process_info(u(w.pid));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->name, "sleep");
        EXPECT_EQ(info->path, sleep_exe.string());
        EXPECT_EQ(info->tty, e.tty);
        EXPECT_EQ(info->start, e.start);
        EXPECT_EQ(info->pgrp, e.pgrp);
        EXPECT_EQ(info->fg_pgrp, e.fg_pgrp);
    }
    EXPECT_FALSE(table.contains(u(middle)));

    // Ancestors: the foreground child, the pty child, then this test.
    std::vector<std::uint32_t> anc = platform::ancestor_pids(u(f.fg_child));
    ASSERT_GE(anc.size(), 2u);
    EXPECT_EQ(anc[0], u(f.on_pty));
    EXPECT_EQ(anc[1], u(getpid()));
    std::vector<const procs::ProcEntry*> chain = procs::ancestor_chain(table, u(f.fg_child));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0]->pid, u(f.on_pty));
    EXPECT_EQ(chain[1]->pid, u(getpid()));
    std::vector<std::uint32_t> orphan_anc = platform::ancestor_pids(u(f.orphan));
    if (orphan_parent == 0)
        EXPECT_TRUE(orphan_anc.empty());
    else
        EXPECT_EQ(orphan_anc.at(0), orphan_parent);

    // Once a child is gone it has no facts and leaves the table and the cache.
    kill_and_reap(f.plain, true);
    const auto gone = u(f.plain);
    f.plain = -1;
    EXPECT_FALSE(platform::process_info(gone));
    EXPECT_TRUE(platform::ancestor_pids(gone).empty());
    procs::ProcTable after = procs::process_tree(system, cache);
    EXPECT_FALSE(after.contains(gone));
    EXPECT_FALSE(cache.details.contains(gone));
}

// Processes that start and end while tables are built: nothing breaks.
TEST(LiveProcesses, ChurnWhileBuildingTables) {
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            pid_t p = fork();
            if (p == 0) _exit(0);
            if (p > 0) waitpid(p, nullptr, 0);
        }
    });
    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    std::size_t seen = 0;
    for (int i = 0; i < 10; ++i) {
        procs::ProcTable table = procs::process_tree(system, cache);
        seen += table.size();
        EXPECT_TRUE(table.contains(static_cast<std::uint32_t>(getpid())));
        for (const auto& [pid, e] : table) {
            EXPECT_EQ(pid, e.pid);
            EXPECT_TRUE(e.parent.has_value());
            EXPECT_TRUE(e.exe.has_value());
        }
    }
    stop = true;
    churn.join();
    EXPECT_GT(seen, 0u);
}

// A parent that calls itself "kitty" is found as the terminal of its child.
TEST(LiveProcesses, TerminalAboveChild) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t term = fork();
    ASSERT_GE(term, 0);
    if (term == 0) {
        prctl(PR_SET_NAME, "kitty", 0, 0, 0);
        if (fork() == 0) exec_sleep("pv agent sleeper", "304");
        close(ready[1]);
        for (;;) pause();
    }
    close(ready[1]);
    ASSERT_TRUE(wait_for_exec(ready[0]));
    close(ready[0]);

    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
    procs::ProcTable table = procs::process_tree(system, cache);
    std::uint32_t agent = 0;
    for (const auto& [pid, e] : table)
        if (e.parent == static_cast<std::uint32_t>(term)) agent = pid;
    ASSERT_NE(agent, 0u);
    std::optional<model::HostApp> host = procs::terminal_name(table, agent);
    kill(static_cast<pid_t>(agent), SIGKILL);
    kill_and_reap(term, true);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->app, "kitty");
    EXPECT_EQ(host->pid, static_cast<std::uint32_t>(term));
    EXPECT_EQ(host->bundle_path, fs::read_symlink("/proc/self/exe").string());
}
