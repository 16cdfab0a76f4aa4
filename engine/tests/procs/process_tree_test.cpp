/*
 * Tests procs::process_tree, which builds a ProcTable from the rows a reader lists plus
 * per-process details kept in a DetailCache, and the naming and ancestor helpers around it. Each
 * Tables object bundles a fake reader, the SystemInfo handle over it and a cache. Repeated build()
 * calls on one object therefore see the same cache, the way the scanner keeps them between scans.
 * The cases cover which recorded parents are kept, when a command line or executable is read
 * again, pruning of ended processes, the handle renewed every kFreshHandleEvery-th build, and
 * fallbacks when reads fail. Table-driven rows then pin process_name, ancestor_chain over a table
 * and platform::ancestor_pids over a reader.
 */
#include "procs/process_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ancestors.h"
#include "support/fake_proc_reader.h"

using procs::DetailCache;
using procs::ProcEntry;
using procs::ProcTable;
using procs::SystemInfo;
using testing_support::FakeProc;
using testing_support::FakeProcReader;

namespace {

// A fake reader, the handle over it and a cache, as the scanner keeps them.
struct Tables {
    // Shared, so the test can still add, change and remove rows and read the call counts after the
    // handle has taken its own reference.
    std::shared_ptr<FakeProcReader> reader = std::make_shared<FakeProcReader>();
    // Members initialise in declaration order, so reader already exists when system is built from
    // it; moving this line above reader would hand the handle an empty pointer.
    SystemInfo system{reader};
    // Lives as long as the Tables object, so its details and its calls counter carry over from one
    // build() to the next.
    DetailCache cache;

    // Each call is one table build and adds one to cache.calls, which later tests compare against
    // the number of builds.
    ProcTable build() { return procs::process_tree(system, cache); }
};

// Keeps the chain's order, nearest ancestor first, so expected vectors read upward from the start
// pid.
std::vector<std::uint32_t> pids_of(const std::vector<const ProcEntry*>& chain) {
    std::vector<std::uint32_t> out;
    for (const ProcEntry* e : chain) out.push_back(e->pid);
    return out;
}

}  // namespace

// Neither exe nor the command line is set on pid 20 beyond the arguments, so the expected values
// show what FakeProcReader::simple supplies and how the table joins name and arguments.
TEST(ProcessTree, EntriesFromRowsAndDetails) {
    Tables t;
    FakeProc p =
        FakeProcReader::simple(20, 10, "node", 1000, {"/usr/lib/node_modules/@openai/codex/bin/codex.js"});
    p.row.tty = "pts/7";
    p.row.pgrp = 20;
    p.row.fg_pgrp = 31;
    t.reader->put(FakeProcReader::simple(10, 1, "bash", 900));
    t.reader->put(p);

    ProcTable table = t.build();
    ASSERT_EQ(table.size(), 2u);
    const ProcEntry& e = table.at(20);
    EXPECT_EQ(e.pid, 20u);
    EXPECT_EQ(e.parent, 10u);
    EXPECT_EQ(e.start, 1000u);
    EXPECT_EQ(e.name, "node");
    EXPECT_EQ(e.exe, std::filesystem::path("/usr/bin/node"));
    // The command line is the process name followed by the arguments given to simple().
    EXPECT_EQ(e.cmd, (std::vector<std::string>{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js"}));
    EXPECT_FALSE(e.cwd);
    EXPECT_EQ(e.tty, "pts/7");
    EXPECT_EQ(e.pgrp, 20u);
    EXPECT_EQ(e.fg_pgrp, 31u);
    EXPECT_EQ(table.at(10).parent, 0u);  // pid 1 adopts orphans: no parent known
    // A build reads neither working folder nor environment; the zero counts show those reads are
    // left to SystemInfo::refresh.
    EXPECT_EQ(t.reader->counts(20).cwd, 0);
    EXPECT_EQ(t.reader->counts(20).env, 0);
}

// A recorded parent survives only if it is listed, is neither 0 nor 1, and did not start after the
// child. A start of 0 counts as unknown and never rules a parent out. For example, in row 1.4 the
// parent starts at 300 and the child at 200, so the id belongs to a later process and the parent
// becomes 0.
TEST(ProcessTree, ValidParents) {
    struct Row {
        const char* name;
        std::vector<FakeProc> procs;
        std::uint32_t child;
        std::uint32_t want_parent;
    };
    // Names are "p" plus the pid, so every row's processes differ only in ids, parents and starts.
    auto proc = [](std::uint32_t pid, std::uint32_t parent, std::uint64_t start) {
        return FakeProcReader::simple(pid, parent, "p" + std::to_string(pid), start);
    };
    const Row rows[] = {
        {"parent-1.1 live parent, earlier", {proc(10, 0, 100), proc(20, 10, 200)}, 20, 10},
        {"parent-1.2 same second kept", {proc(10, 0, 200), proc(20, 10, 200)}, 20, 10},
        {"parent-1.3 parent gone", {proc(20, 10, 200)}, 20, 0},
        {"parent-1.4 id reused by a later process", {proc(10, 0, 300), proc(20, 10, 200)}, 20, 0},
        {"parent-1.5 child start unknown keeps it", {proc(10, 0, 300), proc(20, 10, 0)}, 20, 10},
        {"parent-1.6 parent start unknown is never later", {proc(10, 0, 0), proc(20, 10, 200)}, 20, 10},
        {"parent-1.7 adopted by pid 1", {proc(1, 0, 1), proc(20, 1, 200)}, 20, 0},
        {"parent-1.8 recorded 0", {proc(20, 0, 200)}, 20, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Tables t;
        for (const auto& p : row.procs) t.reader->put(p);
        ProcTable table = t.build();
        // Every listed process gets a parent value, with 0 standing for none, so the optional is
        // checked before it is compared.
        ASSERT_TRUE(table.at(row.child).parent.has_value());
        EXPECT_EQ(*table.at(row.child).parent, row.want_parent);
    }
}

// The command line and executable are read once per process and reused while
// the process lives with the same start and command name.
TEST(ProcessTree, CacheReadsOnlyNewOrChangedProcesses) {
    Tables t;
    t.reader->put(FakeProcReader::simple(10, 1, "bash", 100));
    t.reader->put(FakeProcReader::simple(11, 10, "claude", 200, {"--resume", "x"}));
    t.reader->put(FakeProcReader::simple(12, 10, "bash", 300));

    // The first build reads each process's command line and executable exactly once.
    t.build();
    for (std::uint32_t pid : {10u, 11u, 12u}) {
        EXPECT_EQ(t.reader->counts(pid).cmd, 1) << pid;
        EXPECT_EQ(t.reader->counts(pid).exe, 1) << pid;
    }

    // Same starts and command names, so the second build takes both details from the cache and the
    // counts stay at 1.
    ProcTable second = t.build();
    for (std::uint32_t pid : {10u, 11u, 12u}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(t.reader->counts(pid).cmd, 1);
        EXPECT_EQ(t.reader->counts(pid).exe, 1);
    }
    EXPECT_EQ(second.at(11).cmd, (std::vector<std::string>{"claude", "--resume", "x"}));
    // The process list itself is read once per build, so two builds give two listings.
    EXPECT_EQ(t.reader->lists(), 2);

    // Pid 11 now belongs to a later process; pid 12 ran exec (new command name).
    t.reader->put(FakeProcReader::simple(11, 10, "claude", 250, {"mcp"}));
    // Same pid and start but a new command name, as after an exec; that alone must force a fresh
    // read of pid 12.
    t.reader->at(12).row.comm = "codex";
    t.reader->at(12).cmd = std::vector<std::string>{"codex"};
    ProcTable third = t.build();
    // Pid 10 changed in nothing, so its command line is still read only once after three builds.
    EXPECT_EQ(t.reader->counts(10).cmd, 1);
    // Pid 11 was re-put with start 250, so its cached details no longer match and are read again.
    EXPECT_EQ(t.reader->counts(11).cmd, 2);
    EXPECT_EQ(t.reader->counts(12).cmd, 2);
    EXPECT_EQ(third.at(11).cmd, (std::vector<std::string>{"claude", "mcp"}));
    EXPECT_EQ(third.at(12).name, "codex");

    // An ended process leaves the cache with the next table.
    t.reader->remove(12);
    // The next build drops details of pids missing from the listing, which keeps the cache from
    // growing with ended processes.
    ProcTable fourth = t.build();
    EXPECT_FALSE(fourth.contains(12));
    EXPECT_FALSE(t.cache.details.contains(12));
    // Only pids 10 and 11 remain; calls is 4 because four builds ran.
    EXPECT_EQ(t.cache.details.size(), 2u);
    EXPECT_EQ(t.cache.calls, 4u);
}

// Every 400th table starts the handle afresh; the cached details stay, and
// facts read only when missing (the scanner's environments) are read again.
TEST(ProcessTree, FreshHandleEvery400thTable) {
    Tables t;
    t.reader->put(FakeProcReader::simple(10, 1, "bash", 100));
    t.reader->put(FakeProcReader::simple(11, 10, "claude", 200));
    const std::uint32_t agent[] = {11};
    // The scanner's facts: the working folder is read at every refresh, the environment only when
    // the handle does not hold it yet.
    const procs::Facts scanner_facts{.cwd = procs::Read::every_time, .env = procs::Read::when_missing};

    // The loop runs kFreshHandleEvery - 1 times, which the 399 below assumes, so the handle is not
    // yet renewed when it ends.
    for (std::uint32_t i = 1; i < procs::kFreshHandleEvery; ++i) {
        t.build();
        t.system.refresh(agent, scanner_facts, false);
    }
    EXPECT_EQ(t.cache.calls, 399u);
    // The environment was read once and then held by the handle, while the working folder was read
    // at each of the 399 refreshes.
    EXPECT_EQ(t.reader->counts(11).env, 1);
    EXPECT_EQ(t.reader->counts(11).cwd, 399);
    EXPECT_EQ(t.system.size(), 2u);

    // The 400th build empties the handle, so lookups fail, yet name and command line still come
    // from the cache, which keeps both entries.
    ProcTable table = t.build();  // the 400th
    EXPECT_EQ(t.system.size(), 0u);
    EXPECT_EQ(t.system.lookup(11), nullptr);
    EXPECT_EQ(table.at(11).name, "claude");
    EXPECT_EQ(table.at(11).cmd, (std::vector<std::string>{"claude"}));
    EXPECT_EQ(t.cache.details.size(), 2u);

    // The new handle lacks pid 11's environment, so a when_missing refresh reads it a second time.
    t.system.refresh(agent, scanner_facts, false);
    EXPECT_EQ(t.reader->counts(11).env, 2);
    ASSERT_NE(t.system.lookup(11), nullptr);
    EXPECT_EQ(t.system.lookup(11)->env, (std::vector<std::string>{"HOME=/home/u"}));

    // Unchanged processes still come from the cache, through the new handle too.
    t.build();
    EXPECT_EQ(t.reader->counts(10).cmd, 1);
    EXPECT_EQ(t.reader->counts(11).cmd, 1);
    // A new process is read through the new handle.
    t.reader->put(FakeProcReader::simple(12, 10, "vim", 300));
    // Pid 12 is new, so it is read once through the renewed handle and then found there.
    t.build();
    EXPECT_EQ(t.reader->counts(12).cmd, 1);
    EXPECT_NE(t.system.lookup(12), nullptr);
}

// Processes that end between the listing and the reads, and facts that
// cannot be read, fall back to the command name.
TEST(ProcessTree, Fallbacks) {
    Tables t;
    FakeProc gone = FakeProcReader::simple(30, 1, "claude", 100);
    // The row is listed, but every detail read for pid 30 fails as if the process had just ended.
    gone.vanishes_after_listing = true;
    FakeProc no_exe = FakeProcReader::simple(31, 1, "kworker/0:1", 100);
    // No executable link and an empty command line, as for a kernel thread.
    no_exe.exe.reset();
    no_exe.cmd = std::vector<std::string>{};
    FakeProc no_cmd = FakeProcReader::simple(32, 1, "sshd", 100);
    // The command line cannot be read, but the executable can.
    no_cmd.cmd.reset();
    t.reader->put(gone);
    t.reader->put(no_exe);
    t.reader->put(no_cmd);

    ProcTable table = t.build();
    // None of the failures removes a row: each process stays in the table with fallback details.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(30).name, "claude");
    EXPECT_TRUE(table.at(30).cmd.empty());
    // With no executable read, exe falls back to the command name taken as a relative path.
    EXPECT_EQ(table.at(30).exe, std::filesystem::path("claude"));
    // A process whose reads failed is not held by the handle.
    EXPECT_EQ(t.system.lookup(30), nullptr);
    EXPECT_EQ(table.at(31).name, "kworker/0:1");
    EXPECT_EQ(table.at(31).exe, std::filesystem::path("kworker/0:1"));
    EXPECT_EQ(table.at(32).name, "sshd");
    EXPECT_TRUE(table.at(32).cmd.empty());
    // A failed command-line read does not stop the executable from being read and used.
    EXPECT_EQ(table.at(32).exe, std::filesystem::path("/usr/bin/sshd"));

    // A process that ended is not read again while its row stays the same.
    t.build();
    EXPECT_EQ(t.reader->counts(30).cmd, 0);
    EXPECT_EQ(t.reader->counts(30).row, 1);
}

// process_name picks a display name from the command name, the executable and the first argument.
// A command name shorter than 15 bytes is kept as it is. A 15-byte one is taken as cut and is
// replaced by the executable's file name, or failing that the first argument's, when that name
// starts with the same bytes. Row 1.3 shows this: "gnome-terminal-" has 15 bytes and the
// executable's file name begins with them, so the full file name wins.
TEST(ProcessName, Table) {
    struct Row {
        const char* name;
        std::string comm;
        std::optional<std::filesystem::path> exe;
        std::string first_arg;
        std::string want;
    };
    static const Row kRows[] = {
        {"name-1.1 short name kept", "bash", "/usr/bin/bash", "-bash", "bash"},
        {"name-1.2 script name kept over its interpreter", "terminator", "/usr/bin/python3.11",
         "/usr/bin/python3", "terminator"},
        {"name-1.3 cut name from the executable", "gnome-terminal-", "/usr/libexec/gnome-terminal-server",
         "/usr/libexec/gnome-terminal-server", "gnome-terminal-server"},
        {"name-1.4 cut name from the first argument", "xfce4-terminal-", std::nullopt,
         "/usr/bin/xfce4-terminal-helper", "xfce4-terminal-helper"},
        {"name-1.5 15 bytes that match nothing", "abcdefghijklmno", "/usr/bin/zz", "zz", "abcdefghijklmno"},
        {"name-1.6 15 bytes, exact", "abcdefghijklmno", "/usr/bin/abcdefghijklmno", "", "abcdefghijklmno"},
        {"name-1.7 invalid UTF-8", "caf\xE9", std::nullopt, "", "caf\xEF\xBF\xBD"},
        {"name-1.8 cut inside a character", "aaaaaaaaaaaaaa\xC3", "/opt/aaaaaaaaaaaaaa\xC3\xA9x", "",
         "aaaaaaaaaaaaaa\xC3\xA9x"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The command name is passed as is; the rows expect an invalid byte in it to be replaced
        // in the result.
        EXPECT_EQ(procs::process_name(row.comm, row.exe, row.first_arg), row.want);
    }
}

// ancestor_chain follows parent links through a table, nearest first and without the start pid. It
// stops at parent 0, at parent 1, at an unknown parent, or at a parent missing from the table, and
// returns nothing for a pid that is not listed.
TEST(AncestorChain, StopRules) {
    auto entry = [](std::uint32_t pid, std::optional<std::uint32_t> parent) {
        ProcEntry e;
        e.pid = pid;
        e.parent = parent;
        return e;
    };
    ProcTable table;
    // Pids 200 and 300 name each other as parent, which builds a loop for the cap below.
    for (auto e : {entry(100, 50), entry(50, 4), entry(4, 2), entry(2, 0), entry(60, 1), entry(70, 0),
                   entry(80, std::nullopt), entry(90, 80), entry(91, 99), entry(200, 300), entry(300, 200)})
        table.emplace(e.pid, e);

    // Pid 4 and pid 2 are still included here; only pid 2's parent 0 ends the chain.
    EXPECT_EQ(pids_of(procs::ancestor_chain(table, 100)), (std::vector<std::uint32_t>{50, 4, 2}));
    EXPECT_TRUE(procs::ancestor_chain(table, 60).empty());   // parent 1
    EXPECT_TRUE(procs::ancestor_chain(table, 70).empty());   // parent 0
    EXPECT_TRUE(procs::ancestor_chain(table, 80).empty());   // no parent
    EXPECT_TRUE(procs::ancestor_chain(table, 999).empty());  // not in the table
    EXPECT_EQ(pids_of(procs::ancestor_chain(table, 90)), (std::vector<std::uint32_t>{80}));
    EXPECT_TRUE(procs::ancestor_chain(table, 91).empty());  // parent not in the table
    // A parent loop ends after 65 entries.
    std::vector<std::uint32_t> loop = pids_of(procs::ancestor_chain(table, 200));
    ASSERT_EQ(loop.size(), 65u);
    EXPECT_EQ(loop[0], 300u);
    EXPECT_EQ(loop[1], 200u);
    EXPECT_EQ(loop[64], 300u);
}

// platform::ancestor_pids walks parent links through the reader itself. It keeps at most eight
// nearest ancestors, stops before pid 4, ends at a pid already seen, and drops a parent that
// started after its child.
TEST(AncestorPids, StopRules) {
    FakeProcReader reader;
    // A line of twelve: 112 <- 111 <- ... <- 101 <- 5.
    reader.put(FakeProcReader::simple(5, 0, "init5", 10));
    // Pid 112's twelve ancestors are 111 down to 101 followed by pid 5, so row 1.1 checks the cap
    // of eight.
    for (std::uint32_t pid = 101; pid <= 112; ++pid)
        reader.put(FakeProcReader::simple(pid, pid == 101 ? 5 : pid - 1, "p", 100 + pid));
    // 203 -> 4: stops before the system pids.
    reader.put(FakeProcReader::simple(4, 0, "sys", 1));
    reader.put(FakeProcReader::simple(202, 4, "p", 100));
    reader.put(FakeProcReader::simple(203, 202, "p", 100));
    // A loop: 300 -> 301 -> 302 -> 301.
    reader.put(FakeProcReader::simple(300, 301, "p", 100));
    reader.put(FakeProcReader::simple(301, 302, "p", 100));
    reader.put(FakeProcReader::simple(302, 301, "p", 100));
    // A parent that started later is no parent.
    reader.put(FakeProcReader::simple(400, 401, "p", 100));
    // Pid 401 started at 200, after its child's 100, so it is no parent of 400.
    reader.put(FakeProcReader::simple(401, 0, "p", 200));

    struct Row {
        const char* name;
        std::uint32_t pid;
        std::vector<std::uint32_t> want;
    };
    const Row rows[] = {
        {"anc-1.1 nearest eight", 112, {111, 110, 109, 108, 107, 106, 105, 104}},
        {"anc-1.2 exactly to the top", 103, {102, 101, 5}},
        {"anc-1.3 stops at pid 4", 203, {202}},
        {"anc-1.4 repeated pid ends it", 300, {301, 302}},
        {"anc-1.5 not running", 999, {}},
        {"anc-1.6 later parent dropped", 400, {}},
        {"anc-1.7 pid 4 itself", 4, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The expected vectors list nearest first and never include the start pid itself.
        EXPECT_EQ(platform::ancestor_pids(reader, row.pid), row.want);
    }
}
