// A program on a pseudo terminal: started from argv on a terminal of the given
// size as the leader of its own session, typed into, resized, waited for and
// ended with its group.
#include "platform/pty_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Everything the program writes until its output ends.
std::string read_all(platform::PtyChild& child) {
    std::string out;
    char buf[4096];
    for (;;) {
        // An error and a zero-byte read both count as the end of output, so this returns whatever
        // was gathered before either one.
        auto n = child.read_output(buf, sizeof buf);
        if (!n.ok() || *n == 0) return out;
        out.append(buf, *n);
    }
}

// Reads output until it holds `want` or the output ends.
std::string read_until(platform::PtyChild& child, const std::string& want) {
    std::string out;
    char buf[4096];
    // Stops as soon as want appears anywhere in out; the last read may bring bytes past it.
    while (out.find(want) == std::string::npos) {
        auto n = child.read_output(buf, sizeof buf);
        if (!n.ok() || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

// Fields 3.. of /proc/<pid>/stat (state, ppid, pgrp, session, tty_nr, ...).
std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Field 2 is the command name in parentheses, and it may contain spaces or ')', so splitting
    // starts two characters after the last ')'. Then f[0] is the state, f[2] the group, f[3] the
    // session and f[4] tty_nr.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

platform::PtySpec spec(std::string program, std::vector<std::string> args = {}) {
    // Rows, cols, env and cwd keep PtySpec's defaults; the first test shows that the default size
    // reads back as 50 rows by 200 columns.
    platform::PtySpec s;
    s.program = std::move(program);
    s.args = std::move(args);
    return s;
}

TEST(PtyChild, RunsOnATerminalOfTheGivenSize) {
    auto child = platform::PtyChild::start(spec("/usr/bin/stty", {"size"}));
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    // stty size prints rows, then columns, and the terminal turns the newline into "\r\n".
    EXPECT_EQ(read_all(*child), "50 200\r\n");
    EXPECT_TRUE(child->wait_exit_for(5s));
    EXPECT_TRUE(child->exited());

    platform::PtySpec small = spec("/usr/bin/stty", {"size"});
    small.rows = 5;
    small.cols = 20;
    auto other = platform::PtyChild::start(small);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(read_all(*other), "5 20\r\n");
}

TEST(PtyChild, LeadsItsOwnSessionWithNothingOfOurs) {
    // SIGPIPE ignored here must not stay ignored there.
    std::signal(SIGPIPE, SIG_IGN);
    auto child = platform::PtyChild::start(spec("/bin/cat"));
    ASSERT_TRUE(child.ok());
    const pid_t pid = child->pid();
    // Past its start-up (the loader opens files of its own meanwhile).
    ASSERT_TRUE(child->write_input("x\r").ok());
    // The echo followed by cat's own copy shows that cat has read input, so it is past its
    // start-up.
    read_until(*child, "x\r\nx\r\n");
    auto f = stat_fields(pid);
    ASSERT_GE(f.size(), 5u);
    // Group and session both equal the child's pid, so it leads each of them; a nonzero tty_nr
    // shows it has a controlling terminal.
    EXPECT_EQ(f[2], std::to_string(pid));  // process group
    EXPECT_EQ(f[3], std::to_string(pid));  // session
    EXPECT_NE(f[4], "0");                  // a controlling terminal

    std::vector<std::string> fds;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.push_back(e.path().filename().string());
    std::sort(fds.begin(), fds.end());
    // Only 0, 1 and 2 are open, so no other descriptor of this test process reached the child.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));

    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, ignored;
    while (std::getline(status, line))
        if (line.starts_with("SigIgn:")) ignored = line;
    // An all-zero mask means no signal is ignored, SIGPIPE included, even though this process
    // ignores it.
    EXPECT_EQ(ignored, "SigIgn:\t0000000000000000");
}

TEST(PtyChild, TypedInputAndResize) {
    auto child = platform::PtyChild::start(spec("/bin/cat"));
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child->write_input("hello\r").ok());
    // The terminal echoes the line, then cat prints it.
    EXPECT_EQ(read_until(*child, "hello\r\nhello\r\n"), "hello\r\nhello\r\n");

    ASSERT_TRUE(child->resize(30, 100).ok());
    // The child's fd 0 opened through /proc is the terminal side of its pty, so TIOCGWINSZ reads
    // back the size that resize set. O_NOCTTY keeps it from becoming our controlling terminal.
    int tty = open(("/proc/" + std::to_string(child->pid()) + "/fd/0").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    winsize ws{};
    ASSERT_EQ(ioctl(tty, TIOCGWINSZ, &ws), 0);
    close(tty);
    EXPECT_EQ(ws.ws_row, 30);
    EXPECT_EQ(ws.ws_col, 100);

    // cat is blocked waiting for input, so it has not exited and a 50 ms wait returns false.
    EXPECT_FALSE(child->exited());
    EXPECT_FALSE(child->wait_exit_for(50ms));
    // Once the group is killed and the child has exited, no output remains, because everything cat
    // wrote was already read.
    ASSERT_TRUE(child->kill_group().ok());
    EXPECT_TRUE(child->wait_exit_for(5s));
    EXPECT_EQ(read_all(*child), "");
}

TEST(PtyChild, EnvironmentAndWorkingFolder) {
    platform::PtySpec s = spec("/usr/bin/env");
    // A name given twice keeps its later value, so only "two" appears; a value may itself contain
    // '='.
    s.env = {{"PV_PTY_A", "1"}, {"PV_PTY_A", "two"}, {"PV_PTY_B", "x=y"}};
    auto child = platform::PtyChild::start(s);
    ASSERT_TRUE(child.ok());
    std::string out = read_all(*child);
    EXPECT_NE(out.find("PV_PTY_A=two\r\n"), std::string::npos);
    EXPECT_EQ(out.find("PV_PTY_A=1"), std::string::npos);
    EXPECT_NE(out.find("PV_PTY_B=x=y\r\n"), std::string::npos);

    platform::PtySpec p = spec("/bin/pwd");
    p.cwd = "/usr/share";
    auto pwd = platform::PtyChild::start(p);
    ASSERT_TRUE(pwd.ok());
    EXPECT_EQ(read_all(*pwd), "/usr/share\r\n");
}

TEST(PtyChild, StartFailures) {
    platform::PtySpec bad_cwd = spec("/bin/cat");
    bad_cwd.cwd = "/no/such/folder";
    platform::PtySpec bad_env = spec("/bin/cat");
    bad_env.env = {{"A=B", "1"}};
    struct Row {
        const char* name;
        platform::PtySpec spec;
        const char* message;
        int err;
    };
    // Each failure gives only the system error text, with no program name added: a folder as the
    // program gives EACCES, while a name containing '=' or a NUL in an argument gives EINVAL.
    const Row rows[] = {
        {"start-1.1 missing program", spec("/no/such/program"), "No such file or directory", ENOENT},
        {"start-1.2 a folder", spec("/usr"), "Permission denied", EACCES},
        {"start-1.3 missing working folder", bad_cwd, "No such file or directory", ENOENT},
        {"start-1.4 name with =", bad_env, "Invalid argument", EINVAL},
        {"start-1.5 empty program", spec(""), "No such file or directory", ENOENT},
        {"start-1.6 NUL in an argument", spec("/bin/cat", {std::string("a\0b", 3)}), "Invalid argument",
         EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto child = platform::PtyChild::start(row.spec);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().full_text(), row.message);
        EXPECT_EQ(child.error().sys_errno, row.err);
    }
}

TEST(PtyChild, OutputEndsOnRequestWhileOthersHoldTheTerminal) {
    auto child = platform::PtyChild::start(spec("/bin/cat"));
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child->write_input("x\r").ok());
    read_until(*child, "x\r\nx\r\n");
    // After end_output, read_all must return promptly with nothing, even though cat is still
    // running and holding the terminal, so exited stays false.
    child->end_output();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(*child), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(child->exited());
}

}  // namespace
