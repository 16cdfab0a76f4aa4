// The child starter's options, each against what the program really got: its
// descriptors, streams, group and session, signal mask and dispositions, and
// the failures that come back from the child before exec.
#include "platform/child_starter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ChildGroup;
using platform::ChildLookup;
using platform::ChildOptions;
using platform::ChildStreams;

namespace {

// The file's text; empty when it cannot be read (a /proc entry of a process
// that ended while it was read fails with ESRCH, which the stream throws).
std::string read_text(const fs::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "";
    }
}

// Everything written to `fd` until every writer has closed it, or what came
// before the deadline.
std::string read_to_end(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string text;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return text + "<deadline>";
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return text + "<poll>";
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

// What a program started with `options` wrote on a pipe handed to it as an
// inherited descriptor; the shell script gets that descriptor's number as $1.
// A waited program is collected.
struct Ran {
    pv::Status started = pv::ok();
    std::string text;
};

Ran run_script(ChildOptions options, const std::string& script) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return {pv::Error("pipe"), ""};
    options.program = "sh";
    options.args = {"-c", script, "sh", std::to_string(p[1])};
    options.inherited_fds.push_back(p[1]);
    auto child = platform::start_child(options);
    ::close(p[1]);
    Ran ran;
    if (!child.ok()) {
        ::close(p[0]);
        ran.started = child.error();
        return ran;
    }
    ran.text = read_to_end(p[0]);
    ::close(p[0]);
    if (child->pid > 0) ::waitpid(child->pid, nullptr, 0);
    return ran;
}

// Fields of a /proc/<pid>/stat line from its pid on: pid, state, ppid, pgrp, session.
struct Stat {
    long pid = 0, ppid = 0, pgrp = 0, session = 0;
};

Stat parse_stat(const std::string& line) {
    Stat s;
    std::istringstream head(line);
    head >> s.pid;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    rest >> state >> s.ppid >> s.pgrp >> s.session;
    return s;
}

// Our children that are zombies: ended and never collected.
std::set<long> zombie_children() {
    std::set<long> zombies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = read_text(entry.path() / "stat");
        if (line.rfind(')') == std::string::npos) continue;  // gone meanwhile
        const Stat s = parse_stat(line);
        if (s.ppid == ::getpid() && line[line.rfind(')') + 2] == 'Z') zombies.insert(s.pid);
    }
    return zombies;
}

fs::path fresh_dir() {
    std::string templ = (fs::temp_directory_path() / "pv-starter-XXXXXX").string();
    return mkdtemp(templ.data());
}

// Blocks, ignores and catches signals on this thread for as long as it lives,
// as the engine's threads may when they start a child.
void on_signal(int) {}

class SignalsOfOurs {
public:
    SignalsOfOurs() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
        old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
        old_usr1_ = ::signal(SIGUSR1, on_signal);
    }
    ~SignalsOfOurs() {
        ::signal(SIGUSR1, old_usr1_);
        ::signal(SIGPIPE, old_pipe_);
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }

private:
    sigset_t old_mask_{};
    void (*old_pipe_)(int) = nullptr;
    void (*old_usr1_)(int) = nullptr;
};

std::string status_line(const std::string& status, const std::string& key) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return line;
    return "";
}

}  // namespace

// The group and session each option gives, waited or detached.
TEST(ChildStarter, GroupAndSession) {
    enum class Is { ours, its_own, new_one };  // new_one: neither ours nor the program's own
    struct Row {
        const char* name;
        ChildGroup group;
        bool detached;
        Is pgrp;
        Is session;
    };
    const Row rows[] = {
        {"group-1.1 ours", ChildGroup::ours, false, Is::ours, Is::ours},
        {"group-1.2 a group", ChildGroup::group, false, Is::its_own, Is::ours},
        {"group-1.3 a session", ChildGroup::session, false, Is::its_own, Is::its_own},
        {"group-1.4 detached, ours", ChildGroup::ours, true, Is::ours, Is::ours},
        {"group-1.5 detached, a group", ChildGroup::group, true, Is::new_one, Is::ours},
        {"group-1.6 detached, a session", ChildGroup::session, true, Is::new_one, Is::new_one},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChildOptions o;
        o.group = row.group;
        o.detached = row.detached;
        Ran ran = run_script(o, "exec cat /proc/self/stat >&$1");
        ASSERT_TRUE(ran.started.ok()) << ran.started.error().full_text();
        ASSERT_FALSE(ran.text.empty());
        const Stat s = parse_stat(ran.text);
        const auto expect = [&](Is is, long got, long ours) {
            switch (is) {
                case Is::ours: EXPECT_EQ(got, ours); break;
                case Is::its_own: EXPECT_EQ(got, s.pid); break;
                case Is::new_one:
                    EXPECT_NE(got, ours);
                    EXPECT_NE(got, s.pid);
                    break;
            }
        };
        expect(row.pgrp, s.pgrp, ::getpgrp());
        expect(row.session, s.session, ::getsid(0));
        if (row.detached)
            EXPECT_NE(s.ppid, ::getpid()) << "a detached program is still our child";
        else
            EXPECT_EQ(s.ppid, ::getpid());
    }
}

// Where the three standard streams go, and that the program gets no
// descriptor of ours but those it is given, whether or not ours are
// close-on-exec.
TEST(ChildStarter, StreamsAndDescriptors) {
    int unmarked = ::open("/dev/null", O_RDONLY);  // as a library might leave one
    ASSERT_GE(unmarked, 0);
    ASSERT_EQ(::dup2(unmarked, 77), 77);
    ::close(unmarked);
    std::error_code ec;
    const std::string our_stdin = fs::read_symlink("/proc/self/fd/0", ec).string();  // "" when closed
    const std::string our_stdout = fs::read_symlink("/proc/self/fd/1", ec).string();
    const fs::path log = fs::temp_directory_path() / ("pv-child-log-" + std::to_string(::getpid()));
    ASSERT_EQ(::dup2(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 78), 78);

    // The script prints where its 0, 1 and 2 lead (read before its own output
    // is redirected), then whether 77 and 78 are open.
    const std::string script =
        "for n in 0 1 2; do echo \"$(readlink /proc/$$/fd/$n)\" >&$1; done;"
        "for n in 77 78; do if [ -e /proc/$$/fd/$n ]; then echo $n; else echo -; fi; done >&$1";
    struct Row {
        const char* name;
        ChildStreams streams;
        bool detached;
        std::vector<int> inherited;
        std::vector<std::string> want;  // fd 0, 1, 2, then 77 and 78; "pipe:" matches any pipe
        int error_fd = -1;
        int output_fd = -1;
    };
    const Row rows[] = {
        {"fds-1.1 null", ChildStreams::null, false, {}, {"/dev/null", "/dev/null", "/dev/null", "-", "-"}},
        {"fds-1.2 pipes", ChildStreams::pipes, false, {}, {"/dev/null", "pipe:", "pipe:", "-", "-"}},
        {"fds-1.3 ours", ChildStreams::inherit, false, {}, {our_stdin, "", "", "-", "-"}},
        {"fds-1.4 given 77",
         ChildStreams::null,
         false,
         {77},
         {"/dev/null", "/dev/null", "/dev/null", "77", "-"}},
        {"fds-1.5 detached", ChildStreams::null, true, {}, {"/dev/null", "/dev/null", "/dev/null", "-", "-"}},
        {"fds-1.6 detached, given 77",
         ChildStreams::pipes,
         true,
         {77},
         {"/dev/null", "pipe:", "pipe:", "77", "-"}},
        // The error descriptor is not given as 77 and not kept as 2 unless asked.
        {"fds-1.7 duplex, error ours", ChildStreams::duplex, false, {}, {"pipe:", "pipe:", "", "-", "-"}},
        {"fds-1.8 duplex, error on 77",
         ChildStreams::duplex,
         false,
         {},
         {"pipe:", "pipe:", "/dev/null", "-", "-"},
         77},
        {"fds-1.9 detached duplex, error on 77",
         ChildStreams::duplex,
         true,
         {},
         {"pipe:", "pipe:", "/dev/null", "-", "-"},
         77},
        // Our 1 is not the program's 1 by the time its 2 is placed.
        {"fds-1.10 duplex, error on our 1",
         ChildStreams::duplex,
         false,
         {},
         {"pipe:", "pipe:", our_stdout, "-", "-"},
         1},
        // Output and error on given files (a log), input on the null device.
        {"fds-1.11 files on 77 and 78",
         ChildStreams::files,
         false,
         {},
         {"/dev/null", "/dev/null", log.string(), "-", "-"},
         78,
         77},
        {"fds-1.12 detached files",
         ChildStreams::files,
         true,
         {},
         {"/dev/null", "/dev/null", log.string(), "-", "-"},
         78,
         77},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChildOptions o;
        o.streams = row.streams;
        o.detached = row.detached;
        o.inherited_fds = row.inherited;
        o.error_fd = row.error_fd;
        o.output_fd = row.output_fd;
        Ran ran = run_script(o, script);
        ASSERT_TRUE(ran.started.ok()) << ran.started.error().full_text();
        std::vector<std::string> got;
        std::istringstream lines(ran.text);
        for (std::string line; std::getline(lines, line);) got.push_back(line);
        ASSERT_EQ(got.size(), row.want.size()) << ran.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (row.want[i].empty()) continue;  // ours, whatever the test runner gave (or none)
            if (row.want[i] == "pipe:")
                EXPECT_TRUE(got[i].starts_with("pipe:")) << i << ": " << got[i];
            else
                EXPECT_EQ(got[i], row.want[i]) << i;
        }
    }
    // Ours stays ours: a descriptor given to a child keeps its flags here.
    EXPECT_EQ(::fcntl(77, F_GETFD) & FD_CLOEXEC, 0);
    ::close(77);
    ::close(78);
    fs::remove(log, ec);

    // Files without both descriptors, or with one that is not open.
    ChildOptions half;
    half.program = "/bin/true";
    half.streams = ChildStreams::files;
    half.error_fd = 2;
    EXPECT_EQ(platform::start_child(half).error().sys_errno, EINVAL);
    half.output_fd = 79;
    EXPECT_EQ(platform::start_child(half).error().sys_errno, EBADF);
}

// Our handlers, ignored signals and blocked signals never reach the program;
// it starts with exactly the mask asked for.
TEST(ChildStarter, SignalsStartFresh) {
    struct Row {
        const char* name;
        bool detached;
        std::vector<int> blocked;
        const char* sig_blk;
    };
    const Row rows[] = {
        {"signals-1.1 waited", false, {}, "SigBlk:\t0000000000000000"},
        {"signals-1.2 detached", true, {}, "SigBlk:\t0000000000000000"},
        // SIGINT is 2 (bit 1), SIGTERM 15 (bit 14).
        {"signals-1.3 two blocked", false, {SIGINT, SIGTERM}, "SigBlk:\t0000000000004002"},
    };
    SignalsOfOurs ours;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChildOptions o;
        o.detached = row.detached;
        o.blocked_signals = row.blocked;
        Ran ran = run_script(o, "exec cat /proc/self/status >&$1");
        ASSERT_TRUE(ran.started.ok()) << ran.started.error().full_text();
        EXPECT_EQ(status_line(ran.text, "SigBlk"), row.sig_blk);
        EXPECT_EQ(status_line(ran.text, "SigIgn"), "SigIgn:\t0000000000000000");
        EXPECT_EQ(status_line(ran.text, "SigCgt"), "SigCgt:\t0000000000000000");
    }
}

// Every failure, before the fork or in the child before exec, comes back as
// its errno, and leaves no child of ours behind.
TEST(ChildStarter, FailuresComeBackWithTheirErrno) {
    const fs::path dir = fresh_dir();
    const fs::path plain = dir / "not-executable";
    std::ofstream(plain) << "text\n";
    ::chmod(plain.c_str(), 0600);
    int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(closed);

    const auto opts = [](std::string program, std::vector<std::string> args = {}) {
        ChildOptions o;
        o.program = std::move(program);
        o.args = std::move(args);
        return o;
    };
    struct Row {
        const char* name;
        ChildOptions options;
        int err;
        const char* text;  // the error's full text
    };
    std::vector<Row> rows = {
        {"fail-1.1 not on PATH", opts("pyrvane-no-such-program"), ENOENT, "No such file or directory"},
        {"fail-1.2 not executable", opts(plain.string()), EACCES, "Permission denied"},
        {"fail-1.3 a folder", opts("/usr"), EACCES, "Permission denied"},
        {"fail-1.4 NUL in an argument", opts("true", {std::string("a\0b", 3)}), EINVAL, "Invalid argument"},
    };
    {
        ChildOptions o = opts("true");
        o.cwd = dir / "missing";
        rows.push_back({"fail-1.5 working folder missing", o, ENOENT, "No such file or directory"});
        o = opts("true");
        o.env = {{"A=B", "1"}};
        rows.push_back({"fail-1.6 variable name with =", o, EINVAL, "Invalid argument"});
        o = opts("sh");
        o.lookup = ChildLookup::as_given;
        o.cwd = "/";
        rows.push_back({"fail-1.7 a bare name exec'd as given", o, ENOENT, "No such file or directory"});
        o = opts("true");
        o.streams = ChildStreams::terminal;
        o.terminal = 0;
        rows.push_back({"fail-1.8 a terminal without a session", o, EINVAL, "Invalid argument"});
        o.group = ChildGroup::session;
        o.detached = true;
        rows.push_back({"fail-1.9 a terminal, detached", o, EINVAL, "Invalid argument"});
        o = opts("true");
        o.inherited_fds = {2};
        rows.push_back({"fail-1.10 a standard stream given", o, EINVAL, "Invalid argument"});
        o.inherited_fds = {closed};
        rows.push_back({"fail-1.11 a closed descriptor given", o, EBADF, "Bad file descriptor"});
        o = opts("true");
        o.blocked_signals = {NSIG};
        rows.push_back({"fail-1.12 no such signal", o, EINVAL, "Invalid argument"});
        o = opts("true");
        o.detached = true;
        o.cwd = dir / "missing";
        rows.push_back(
            {"fail-1.13 detached, working folder missing", o, ENOENT, "No such file or directory"});
        o = opts(plain.string());
        o.streams = ChildStreams::pipes;
        o.group = ChildGroup::session;
        rows.push_back({"fail-1.14 pipes and a session, not executable", o, EACCES, "Permission denied"});
        o = opts("true");
        o.streams = ChildStreams::duplex;
        o.error_fd = closed;
        rows.push_back({"fail-1.15 duplex, error on a closed descriptor", o, EBADF, "Bad file descriptor"});
        o.error_fd = -2;
        rows.push_back({"fail-1.16 duplex, error on -2", o, EINVAL, "Invalid argument"});
        o = opts(plain.string());
        o.streams = ChildStreams::duplex;
        o.group = ChildGroup::group;
        rows.push_back({"fail-1.17 duplex in a group, not executable", o, EACCES, "Permission denied"});
        o = opts("true");
        o.watched = true;
        rows.push_back({"fail-1.18 watched in our group", o, EINVAL, "Invalid argument"});
        o.group = ChildGroup::group;
        o.detached = true;
        rows.push_back({"fail-1.19 watched and detached", o, EINVAL, "Invalid argument"});
        o.detached = false;
        o.group = ChildGroup::session;
        o.streams = ChildStreams::terminal;
        o.terminal = 0;
        rows.push_back({"fail-1.20 watched on a terminal", o, EINVAL, "Invalid argument"});
        o = opts(plain.string());
        o.streams = ChildStreams::pipes;
        o.group = ChildGroup::group;
        o.watched = true;
        rows.push_back({"fail-1.21 watched, not executable", o, EACCES, "Permission denied"});
        o = opts("true");
        o.group = ChildGroup::group;
        o.watched = true;
        o.cwd = dir / "missing";
        rows.push_back({"fail-1.22 watched, working folder missing", o, ENOENT, "No such file or directory"});
        o = opts("true");
        o.group = ChildGroup::group;
        o.dies_with_us = true;
        o.watched = true;
        rows.push_back({"fail-1.23 dies with us and watched", o, EINVAL, "Invalid argument"});
        o.watched = false;
        o.detached = true;
        rows.push_back({"fail-1.24 dies with us and detached", o, EINVAL, "Invalid argument"});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::set<long> before = zombie_children();
        auto child = platform::start_child(row.options);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().sys_errno, row.err);
        EXPECT_EQ(child.error().full_text(), row.text);
        for (long pid : zombie_children()) EXPECT_TRUE(before.contains(pid)) << "uncollected child " << pid;
    }
    fs::remove_all(dir);
}

// A waited program comes with a pidfd that wakes when it ends; a detached one
// is nobody's to wait for.
TEST(ChildStarter, WaitedOrDetached) {
    ChildOptions o;
    o.program = "true";
    auto waited = platform::start_child(o);
    ASSERT_TRUE(waited.ok()) << waited.error().full_text();
    ASSERT_GT(waited->pid, 0);
    if (waited->pidfd.valid()) {
        pollfd p{waited->pidfd.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 20000), 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(waited->pid, &status, 0), waited->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    o.detached = true;
    auto detached = platform::start_child(o);
    ASSERT_TRUE(detached.ok()) << detached.error().full_text();
    EXPECT_EQ(detached->pid, -1);
    EXPECT_FALSE(detached->pidfd.valid());
}

// A duplex program reads what we write and we read what it writes, until we
// close its input; its error goes to the descriptor given. Both our ends
// block, and its group is its own when asked.
TEST(ChildStarter, DuplexFeedsAndReads) {
    const fs::path dir = fresh_dir();
    const fs::path log = dir / "error.log";
    int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(log_fd, 0);

    ChildOptions o;
    o.program = "sh";
    o.args = {"-c", "tr a-z A-Z; echo \"group $(cut -d' ' -f5 /proc/$$/stat)\" >&2"};
    o.streams = ChildStreams::duplex;
    o.error_fd = log_fd;
    o.group = ChildGroup::group;
    auto child = platform::start_child(o);
    ::close(log_fd);
    ASSERT_TRUE(child.ok()) << child.error().full_text();
    ASSERT_TRUE(child->in.valid());
    ASSERT_TRUE(child->out.valid());
    EXPECT_FALSE(child->err.valid());
    EXPECT_EQ(::fcntl(child->in.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(child->out.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(child->in.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(child->out.get(), F_GETFD) & FD_CLOEXEC, 0);

    const std::string input = "hello\nduplex\n";
    ASSERT_EQ(::write(child->in.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    child->in.reset();
    EXPECT_EQ(read_to_end(child->out.get()), "HELLO\nDUPLEX\n");
    int status = -1;
    ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(log), "group " + std::to_string(child->pid) + "\n");
    fs::remove_all(dir);
}
