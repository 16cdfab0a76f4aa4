/*
 * Tests the reading of a Linux proc tree. parse_stat turns one stat line into a ProcRow,
 * split_nul_list splits NUL-separated files, and ProcfsReader walks a root folder, reading each
 * numeric entry and the files under it. Fake stat lines come from helpers, with start times in
 * clock ticks, so the expected start is the boot time plus whole seconds. The reader tests lay out
 * a tree in a temporary folder with empty, malformed, zombie, non-numeric and linked entries. They
 * check that only readable live processes are listed and that anything missing reads as nothing.
 */
#include "platform/proc_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::ProcRow;

namespace {

// A stat line with the given command name and fields 3 on; start ticks last.
std::string stat_line(std::uint32_t pid, const std::string& comm, const std::string& rest) {
    // The command name sits in parentheses, and it may itself contain blanks and ')'.
    return std::to_string(pid) + " (" + comm + ") " + rest + "\n";
}

// Fields 3..22: state, ppid, pgrp, session, tty_nr, tpgid, flags, faults x4, times x4, prio, nice, threads,
// itrealvalue, starttime.
std::string fields(const std::string& state, int ppid, int pgrp, int tty_nr, int tpgid, std::uint64_t ticks) {
    // pgrp is written twice, first as the process group and then as the session. The start ticks
    // come after the fixed fields, and three more fields follow.
    return state + " " + std::to_string(ppid) + " " + std::to_string(pgrp) + " " + std::to_string(pgrp) +
           " " + std::to_string(tty_nr) + " " + std::to_string(tpgid) + " 4194304 0 0 0 0 0 0 0 0 20 0 1 0 " +
           std::to_string(ticks) + " 1000 100 18446744073709551615";
}

// The start field counts in clock ticks, so tests multiply seconds by this rate to get
// whole-second starts.
std::uint64_t ticks_per_second() { return static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)); }

// Boot time in seconds, used as btime and passed as the boot argument.
constexpr std::uint64_t kBoot = 1'700'000'000;

// tty_nr of /dev/pts/N.
int pts(int n) { return (136 << 8) | (n & 0xff) | ((n & ~0xff) << 12); }

}  // namespace

TEST(ParseStat, Table) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<ProcRow> want;
    };
    const std::uint64_t hz = ticks_per_second();
    auto row = [](std::uint32_t pid, std::uint32_t parent, std::string comm, std::uint64_t start,
                  std::optional<std::string> tty, std::uint32_t pgrp, std::uint32_t fg) {
        ProcRow r;
        r.pid = pid;
        r.parent = parent;
        r.comm = std::move(comm);
        r.start = start;
        r.tty = std::move(tty);
        r.pgrp = pgrp;
        r.fg_pgrp = fg;
        return r;
    };
    // The name ends at the last ')', so "a) (b ) S 1" is a whole name. tty_nr major 136 gives
    // pts/N, with the minor's high bits stored above bit 19 (300 reads back as pts/300). Major 4
    // gives ttyN below minor 64 and ttyS(minor-64) from 64 on; 0 and other majors give none. A
    // tpgid of -1 reads as group 0. States Z and X give no row.
    const Row rows[] = {
        {"stat-1.1 plain", stat_line(42, "bash", fields("S", 7, 42, pts(3), 50, 5 * hz)),
         row(42, 7, "bash", kBoot + 5, "pts/3", 42, 50)},
        {"stat-1.2 no terminal", stat_line(42, "sleep", fields("S", 7, 9, 0, -1, 0)),
         row(42, 7, "sleep", kBoot, std::nullopt, 9, 0)},
        {"stat-1.3 comm with blanks and parentheses",
         stat_line(42, "a) (b ) S 1", fields("R", 8, 42, pts(0), 42, 2 * hz)),
         row(42, 8, "a) (b ) S 1", kBoot + 2, "pts/0", 42, 42)},
        {"stat-1.4 empty comm", stat_line(42, "", fields("S", 8, 42, 0, -1, 0)),
         row(42, 8, "", kBoot, std::nullopt, 42, 0)},
        {"stat-1.5 pts above 255", stat_line(42, "x", fields("S", 1, 42, pts(300), 42, 0)),
         row(42, 1, "x", kBoot, "pts/300", 42, 42)},
        {"stat-1.6 virtual console", stat_line(42, "x", fields("S", 1, 42, (4 << 8) | 2, 42, 0)),
         row(42, 1, "x", kBoot, "tty2", 42, 42)},
        {"stat-1.7 serial line", stat_line(42, "x", fields("S", 1, 42, (4 << 8) | 65, 42, 0)),
         row(42, 1, "x", kBoot, "ttyS1", 42, 42)},
        {"stat-1.8 other device", stat_line(42, "x", fields("S", 1, 42, (8 << 8) | 1, 42, 0)),
         row(42, 1, "x", kBoot, std::nullopt, 42, 42)},
        // Cut short: the fields that are there count, the rest read as 0.
        {"stat-2.1 ends after the parent", "42 (short) S 17", row(42, 17, "short", 0, std::nullopt, 0, 0)},
        {"stat-2.2 ends after the name", "42 (short)", row(42, 0, "short", 0, std::nullopt, 0, 0)},
        {"stat-2.3 garbage fields", "42 (g) S x -5 99999999999 zz", row(42, 0, "g", 0, std::nullopt, 0, 0)},
        {"stat-3.1 no parentheses", "42 sleep S 1 42", std::nullopt},
        {"stat-3.2 only a close", "42 sleep) S 1", std::nullopt},
        {"stat-3.3 empty", "", std::nullopt},
        {"stat-3.4 zombie", stat_line(42, "z", fields("Z", 7, 42, 0, -1, 0)), std::nullopt},
        {"stat-3.5 dead", stat_line(42, "z", fields("X", 7, 42, 0, -1, 0)), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row is parsed as pid 42 with kBoot as the boot time.
        std::optional<ProcRow> got = platform::parse_stat(42, r.text, kBoot);
        // Presence is compared first, so a missing row stops before any field is read.
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->pid, r.want->pid);
        EXPECT_EQ(got->parent, r.want->parent);
        EXPECT_EQ(got->comm, r.want->comm);
        EXPECT_EQ(got->start, r.want->start);
        EXPECT_EQ(got->tty, r.want->tty);
        EXPECT_EQ(got->pgrp, r.want->pgrp);
        EXPECT_EQ(got->fg_pgrp, r.want->fg_pgrp);
    }
    // Without a boot time the start is unknown.
    EXPECT_EQ(
        platform::parse_stat(42, stat_line(42, "b", fields("S", 1, 42, 0, -1, 9 * hz)), std::nullopt)->start,
        0u);
}

TEST(SplitNulList, Table) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::string> want;
    };
    using namespace std::string_literals;
    // A trailing run of NULs is dropped, empty fields between NULs are kept, and a last field with
    // no final NUL is still returned.
    static const Row kRows[] = {
        {"nul-1.1 empty", "", {}},
        {"nul-1.2 one", "sleep\0"s, {"sleep"}},
        {"nul-1.3 several", "node\0/a b/c.js\0--x\0"s, {"node", "/a b/c.js", "--x"}},
        {"nul-1.4 no final NUL (a rewritten title)", "claude --resume"s, {"claude --resume"}},
        {"nul-1.5 empty inside kept", "a\0\0b\0"s, {"a", "", "b"}},
        {"nul-1.6 padding dropped", "claude\0\0\0\0\0"s, {"claude"}},
        {"nul-1.7 only NULs", "\0\0"s, {}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::split_nul_list(row.bytes), row.want);
    }
}

// A proc tree laid out in a temporary folder, with the entries that trip a
// careless reader.
class FakeProcTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place with a unique name. The root stat file supplies the
        // btime line that turns start ticks into seconds.
        std::string templ = (fs::temp_directory_path() / "pv-proc-XXXXXX").string();
        root_ = mkdtemp(templ.data());
        write("stat", "cpu  1 2 3\nbtime " + std::to_string(kBoot) + "\nprocesses 9\n");
    }
    // Removes the whole fake tree, links included.
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& rel, const std::string& text) {
        // Parents are created so nested paths like "100/stat" can be written in one call.
        fs::create_directories((root_ / rel).parent_path());
        // Binary mode writes NULs and newlines byte for byte.
        std::ofstream(root_ / rel, std::ios::binary) << text;
    }

    fs::path root_;
};

TEST_F(FakeProcTree, ListsWhatItCanRead) {
    const std::uint64_t hz = ticks_per_second();
    using namespace std::string_literals;
    // The name contains ") (" to check that the parser splits at the last ')'.
    write("100/stat", stat_line(100, "we ird) (name", fields("S", 1, 100, pts(4), 100, 3 * hz)));
    // The two trailing NULs are padding that cmdline must drop.
    write("100/cmdline", "/opt/we ird/bin\0--flag\0\0"s);
    fs::create_symlink("/opt/we ird/bin", root_ / "100/exe");
    fs::create_symlink("/home/u/project", root_ / "100/cwd");
    write("100/environ", "HOME=/home/u\0TERM=xterm\0"s);
    fs::create_directories(root_ / "200");                                       // ended: the folder is empty
    fs::create_directories(root_ / "300/stat");                                  // unreadable: a folder
    write("400/stat", "400 no parentheses here");                                // unreadable: malformed
    write("500/stat", stat_line(500, "zomb", fields("Z", 100, 500, 0, -1, 0)));  // zombie
    write("600/stat", "600 (short) S 100");                                      // cut short
    write("abc/stat", stat_line(7, "notapid", fields("S", 1, 7, 0, -1, 0)));     // not a pid
    write("0/stat", stat_line(0, "zero", fields("S", 1, 0, 0, -1, 0)));          // pid 0 is none
    write("0100/stat", stat_line(100, "lead", fields("S", 1, 100, 0, -1, 0)));   // leading zero
    // "self" links to 100 but is not numeric, so it must not list pid 100 a second time.
    fs::create_symlink("100", root_ / "self");

    platform::ProcfsReader reader(root_);
    std::vector<ProcRow> rows = reader.list();
    std::sort(rows.begin(), rows.end(), [](const ProcRow& a, const ProcRow& b) { return a.pid < b.pid; });
    // Only 100 and 600 appear. 200 has no stat, 300's stat is a folder, 400 is malformed and 500
    // is a zombie. abc and self are not numbers, 0 is not a pid, and 0100 has a leading zero.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pid, 100u);
    EXPECT_EQ(rows[0].comm, "we ird) (name");
    EXPECT_EQ(rows[0].start, kBoot + 3);
    EXPECT_EQ(rows[0].tty, "pts/4");
    EXPECT_EQ(rows[1].pid, 600u);
    EXPECT_EQ(rows[1].parent, 100u);
    // 600's line ends before the start field, so its start reads as 0.
    EXPECT_EQ(rows[1].start, 0u);

    EXPECT_EQ(reader.cmdline(100), (std::vector<std::string>{"/opt/we ird/bin", "--flag"}));
    EXPECT_EQ(reader.exe(100), fs::path("/opt/we ird/bin"));
    EXPECT_EQ(reader.cwd(100), fs::path("/home/u/project"));
    EXPECT_EQ(reader.environment(100), (std::vector<std::string>{"HOME=/home/u", "TERM=xterm"}));

    // Whatever is missing reads as nothing.
    for (std::uint32_t pid : {0u, 200u, 300u, 400u, 500u, 600u, 999u}) {
        // Of these pids only 600 has a row, and even it has no cmdline, exe, cwd or environment
        // files.
        SCOPED_TRACE(pid);
        EXPECT_FALSE(reader.cmdline(pid));
        EXPECT_FALSE(reader.exe(pid));
        EXPECT_FALSE(reader.cwd(pid));
        EXPECT_FALSE(reader.environment(pid));
        EXPECT_EQ(reader.row(pid).has_value(), pid == 600u);
    }
}

TEST_F(FakeProcTree, MissingRootOrBootTime) {
    // A root that does not exist lists nothing instead of failing.
    EXPECT_TRUE(platform::ProcfsReader(root_ / "nothing").list().empty());
    // Without btime every start is unknown, the rest is still read.
    write("stat", "cpu 1 2 3\n");
    write("7/stat", stat_line(7, "x", fields("S", 1, 7, 0, -1, 500)));
    std::vector<ProcRow> rows = platform::ProcfsReader(root_).list();
    ASSERT_EQ(rows.size(), 1u);
    // Without btime the start stays 0 despite 500 ticks, while fields such as the parent are still
    // read.
    EXPECT_EQ(rows[0].start, 0u);
    EXPECT_EQ(rows[0].parent, 1u);
}
