// `pyrvane-engine attach`: the real program in a real terminal (a pseudo
// terminal of the test's), showing a host that runs pv_tty_probe; and with
// its standard streams on pipes, against hosts that fail in each way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/local_socket.h"
#include "support/fake_host.h"
#include "support/live_process.h"
#include "support/pty_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeHost;
using testing_support::ForeignHost;
using testing_support::HostProcess;
using testing_support::LiveProcess;
using testing_support::PtyEnv;

namespace {

constexpr uid_t kNobody = 65534;
const std::string kEnded = "\r\n[Pyrvane] The session has ended.\r\n";
const std::string kFailed = "\r\n[Pyrvane] Couldn't show the session.\r\n";

// `pyrvane-engine attach <name>` on a pseudo terminal of ours: its
// controlling terminal and all three standard streams. The test keeps the
// terminal's other side open, so its modes can be read after attach ends.
class AttachTerminal {
public:
    AttachTerminal(const std::string& name, unsigned short cols, unsigned short rows) {
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
        std::string engine = PV_ENGINE_BIN;
        std::string session = name;
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            rlimit no_core{0, 0};  // SIGQUIT leaves no core file behind
            setrlimit(RLIMIT_CORE, &no_core);
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            char* argv[] = {engine.data(), const_cast<char*>("attach"), session.data(), nullptr};
            execv(argv[0], argv);
            _exit(127);
        }
    }
    ~AttachTerminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    // Reads until `want` has come after what was already matched; false when
    // 10 s pass first.
    bool read_until(const std::string& want) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (seen_.find(want, matched_) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            seen_.append(buf, static_cast<std::size_t>(n));
        }
        matched_ = seen_.find(want, matched_) + want.size();
        return true;
    }

    void type(const std::string& keys) const { (void)!write(master_, keys.data(), keys.size()); }

    void resize(unsigned short cols, unsigned short rows) const {
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    termios modes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

    // Waits for attach to end: its exit status, -1 for a signal, none when
    // 10 s pass first.
    std::optional<int> wait_exit(int* signal = nullptr) {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (signal) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    pid_t pid() const { return pid_; }
    const std::string& seen() const { return seen_; }

private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    std::string seen_;         // everything attach wrote
    std::size_t matched_ = 0;  // where the next read_until looks from
};

bool raw(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (t.c_oflag & OPOST) == 0 && (t.c_iflag & ICRNL) == 0;
}

bool cooked(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) && (t.c_oflag & OPOST) != 0;
}

// Waits until the terminal is in raw mode (attach has set it up).
bool becomes_raw(const AttachTerminal& term) {
    for (int i = 0; i < 500; ++i) {
        if (raw(term.modes())) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class Attach : public ::testing::Test {
protected:
    // A host running the probe, its first line printed.
    std::unique_ptr<HostProcess> start_probe(const std::string& name) {
        env.write_spec(name, PV_TTY_PROBE_BIN);
        auto host = std::make_unique<HostProcess>(env, name);
        EXPECT_TRUE(host->wait_ready()) << host->stderr_text();
        return host;
    }

    PtyEnv env;
};

TEST_F(Attach, ShowsTheSessionInARealTerminal) {
    auto host = start_probe("t1");
    // Printed before anyone watched: it comes with the redraw.
    testing_support::RawClient watcher("t1");
    ASSERT_TRUE(watcher.send("{\"op\":\"output\"}\n"));
    ASSERT_TRUE(watcher.read_until("probe-ready"));

    AttachTerminal term("t1", 120, 40);
    ASSERT_TRUE(term.read_until("probe-ready")) << term.seen();
    EXPECT_TRUE(becomes_raw(term));
    // The host's terminal takes this terminal's size at once.
    EXPECT_TRUE(term.read_until("size:40x120")) << term.seen();

    // Typed keys reach the program; its answer comes back as it is printed.
    term.type("hello\r");
    EXPECT_TRUE(term.read_until("got:hello")) << term.seen();

    // A resize of this terminal follows.
    term.resize(90, 30);
    EXPECT_TRUE(term.read_until("size:30x90")) << term.seen();

    // The program ends: the modes as they were, the closing line on a line of
    // its own (the terminal turns its line feeds into carriage return and
    // line feed again), and attach ends after its pause.
    term.type("quit\r");
    ASSERT_TRUE(term.read_until("\r\r\n[Pyrvane] The session has ended.\r\r\n")) << term.seen();
    EXPECT_TRUE(cooked(term.modes()));
    EXPECT_EQ(term.wait_exit(), 0);
    EXPECT_EQ(host->wait_exit(), 0);
}

TEST_F(Attach, ASignalPutsTheModesBack) {
    auto host = start_probe("t1");
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        AttachTerminal term("t1", 80, 24);
        ASSERT_TRUE(term.read_until("probe-ready")) << term.seen();
        ASSERT_TRUE(becomes_raw(term));
        kill(term.pid(), sig);
        int got = 0;
        EXPECT_EQ(term.wait_exit(&got), -1);
        EXPECT_EQ(got, sig);  // delivered as it would have been
        EXPECT_TRUE(cooked(term.modes()));
    }
}

// Away from a terminal: no modes, no resize, and the output is still copied.
TEST_F(Attach, OnPipes) {
    auto host = start_probe("t1");
    LiveProcess attach(testing_support::engine_argv({"attach", "t1"}));
    // Waits in the pipe until attach has its input stream.
    attach.write("hello\r");
    auto answer = attach.read_line_where(
        LiveProcess::out, 10s, [](const std::string& l) { return l.find("got:hello") != std::string::npos; });
    ASSERT_TRUE(answer);
    attach.write("quit\r");
    EXPECT_EQ(attach.wait_exit(10s), 0);
    std::string all;
    for (const auto& line : attach.skipped(LiveProcess::out)) all += line + "\n";
    all += *answer + "\n" + attach.read_rest(LiveProcess::out, 1s);
    EXPECT_NE(all.find("probe-ready"), std::string::npos) << all;  // the redraw
    EXPECT_TRUE(all.ends_with(kEnded)) << all;
    EXPECT_EQ(host->wait_exit(), 0);
}

TEST_F(Attach, SessionsThatCannotBeShown) {
    ASSERT_TRUE(platform::ensure_socket_dir(env.socket_dir()).ok());
    FakeHost refusing("refuses", {"{\"ok\":false}\n"});
    FakeHost silent("silent", {""});
    ForeignHost foreign("theirs", kNobody);
    ASSERT_TRUE(foreign.listening());

    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::string want;  // the first line on standard error
    };
    const Row rows[] = {
        {"attach-3.1 a name that breaks the rule", {"attach", "a_b"}, "invalid session name"},
        {"attach-3.2 no name", {"attach"}, "invalid session name"},
        {"attach-3.3 an ended session",
         {"attach", "gone"},
         "the session has ended: No such file or directory"},
        {"attach-3.4 a refusal", {"attach", "refuses"}, "the session refused to show"},
        {"attach-3.5 no answer", {"attach", "silent"}, "the session refused to show"},
        {"attach-3.6 another user's socket",
         {"attach", "theirs"},
         "The IPC peer belongs to a different user"},
    };
    // All at once: each ends with the closing pause.
    std::vector<std::unique_ptr<LiveProcess>> runs;
    for (const Row& row : rows)
        runs.push_back(std::make_unique<LiveProcess>(testing_support::engine_argv(row.words)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        LiveProcess& run = *runs[i];
        EXPECT_EQ(run.wait_exit(10s), 1);
        EXPECT_EQ(run.read_rest(LiveProcess::out, 1s), kFailed);
        EXPECT_EQ(run.read_line(LiveProcess::err, 1s), rows[i].want);
    }
    // Away from a terminal no resize was sent first.
    EXPECT_EQ(refusing.lines(), std::vector<std::string>{"{\"op\":\"output\"}"});
    EXPECT_EQ(foreign.finish(), 0);
}

}  // namespace
