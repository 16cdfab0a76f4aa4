// `pyrvane-engine pty-host`: the real program hosting /bin/cat (or another
// small program) in a private support and socket folder, driven over raw
// socket lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "common/json/reader.h"
#include "common/proc_time.h"
#include "common/whole_file.h"
#include "pty/pipe_name.h"
#include "pty/session_files.h"
#include "support/pty_env.h"
#include "support/run_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HostProcess;
using testing_support::PtyEnv;
using testing_support::raw_request;
using testing_support::RawClient;

namespace {

constexpr uid_t kNobody = 65534;
const std::string kOk = "{\"ok\":true}\n";
const std::string kUnknown = "{\"message\":\"unknown request\",\"ok\":false}\n";

// The screen text that `capture` gives.
std::string capture(const std::string& name) {
    auto v = pv::json::parse(raw_request(name, "{\"op\":\"capture\"}\n"));
    if (!v.ok() || !v->is_object() || !v->find("screen")) return "<no screen>";
    return v->find("screen")->as_string();
}

// Waits until the screen shows `want`.
bool screen_shows(const std::string& name, const std::string& want) {
    for (int i = 0; i < 200; ++i) {
        if (capture(name).find(want) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The size of the program's terminal, asked of the terminal itself.
std::pair<int, int> terminal_size(const std::string& tty) {
    int fd = open(("/dev/" + tty).c_str(), O_RDWR | O_NOCTTY);
    winsize ws{};
    if (fd >= 0) ioctl(fd, TIOCGWINSZ, &ws);
    if (fd >= 0) close(fd);
    return {ws.ws_row, ws.ws_col};
}

std::string info_tty(const std::string& name) {
    auto v = pv::json::parse(raw_request(name, "{\"op\":\"info\"}\n"));
    if (!v.ok() || !v->find("childTty") || !v->find("childTty")->is_string()) return "";
    return v->find("childTty")->as_string();
}

class PtyHost : public ::testing::Test {
protected:
    PtyEnv env;
};

TEST_F(PtyHost, StartsWithItsRecords) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    EXPECT_FALSE(fs::exists(env.file("t1.spec.json")));

    auto text = pv::read_whole_file(env.file("t1.json"));
    ASSERT_TRUE(text.ok());
    auto v = pv::json::parse(*text);
    ASSERT_TRUE(v.ok());
    std::vector<std::string> keys;
    for (const auto& m : v->members()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "hostPid", "hostStart", "childPid", "childStart"}));
    const model::Session& s = host.session();
    EXPECT_EQ(s.name, "t1");
    EXPECT_EQ(s.host_pid, static_cast<std::uint32_t>(host.pid()));
    EXPECT_TRUE(pv::process_alive(static_cast<int>(s.host_pid), s.host_start));
    EXPECT_TRUE(pv::process_alive(static_cast<int>(s.child_pid), s.child_start));
    // The program leads its own session and group: stop can end them whole.
    EXPECT_EQ(getpgid(static_cast<pid_t>(s.child_pid)), static_cast<pid_t>(s.child_pid));
    EXPECT_EQ(getsid(static_cast<pid_t>(s.child_pid)), static_cast<pid_t>(s.child_pid));
    // The host left the test's session, so it outlives whoever started it.
    EXPECT_EQ(getsid(host.pid()), host.pid());

    auto listed = pty::session_files(env.pty_dir(), "/proc");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "t1");
}

TEST_F(PtyHost, AnswersEachOperation) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    const std::string child = std::to_string(host.session().child_pid);
    const std::string child_start = std::to_string(host.session().child_start);

    // info
    const std::string tty = info_tty("t1");
    ASSERT_TRUE(tty.starts_with("pts/")) << tty;
    EXPECT_EQ(raw_request("t1", "{\"op\":\"info\"}\n"), "{\"alive\":true,\"childPid\":" + child +
                                                            ",\"childStart\":" + child_start +
                                                            ",\"childTty\":\"" + tty + "\",\"ok\":true}\n");

    // key and text: cat's terminal echoes what is typed
    EXPECT_EQ(raw_request("t1", "{\"bytes\":\"one\\r\",\"op\":\"key\"}\n"), kOk);
    // (cat's copy must be out before more is typed: the terminal echoes at once.)
    ASSERT_TRUE(screen_shows("t1", "one\none")) << capture("t1");
    EXPECT_EQ(raw_request("t1", "{\"op\":\"text\",\"text\":\"a\\r\\nb\"}\n"), kOk);
    EXPECT_TRUE(screen_shows("t1", "one\none\na  b")) << capture("t1");
    EXPECT_EQ(raw_request("t1", "{\"bytes\":5,\"op\":\"key\"}\n"), kOk);  // not a text: nothing typed

    // resize: clamped, applied to the terminal
    struct Resize {
        const char* name;
        const char* line;
        std::pair<int, int> rows_cols;
    };
    const Resize resizes[] = {
        {"resize-1.1 clamped", "{\"cols\":5,\"op\":\"resize\",\"rows\":1000}\n", {300, 20}},
        {"resize-1.2 in range", "{\"cols\":120,\"op\":\"resize\",\"rows\":40}\n", {40, 120}},
        {"resize-1.3 negative and fraction", "{\"cols\":-1,\"op\":\"resize\",\"rows\":2.5}\n", {50, 200}},
        {"resize-1.4 no fields", "{\"op\":\"resize\"}\n", {50, 200}},
        {"resize-1.5 past both ends", "{\"cols\":99999999999,\"op\":\"resize\",\"rows\":0}\n", {5, 500}},
    };
    for (const auto& r : resizes) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(raw_request("t1", r.line), kOk);
        EXPECT_EQ(terminal_size(tty), r.rows_cols);
    }
    raw_request("t1", "{\"op\":\"resize\"}\n");

    // output: the reply, the redraw of the screen as it is, then new output
    RawClient out1("t1");
    ASSERT_TRUE(out1.send("{\"op\":\"output\"}\n"));
    EXPECT_EQ(out1.read_line(), kOk);
    std::string redraw;
    ASSERT_TRUE(out1.read_until("a  b", &redraw));
    EXPECT_TRUE(redraw.starts_with("\x1b[?25l")) << redraw;
    EXPECT_NE(redraw.find("one"), std::string::npos);

    // clients: the output streams in order of arrival
    RawClient out2("t1");
    ASSERT_TRUE(out2.send("{\"op\":\"output\"}\n"));
    EXPECT_EQ(out2.read_line(), kOk);
    const std::string me = std::to_string(getpid());
    EXPECT_EQ(raw_request("t1", "{\"op\":\"clients\"}\n"),
              "{\"ok\":true,\"pids\":[" + me + "," + me + "]}\n");

    // input: raw bytes into the terminal, seen by both output streams
    RawClient in("t1");
    ASSERT_TRUE(in.send("{\"op\":\"input\"}\nfirst "));
    EXPECT_EQ(in.read_line(), kOk);
    ASSERT_TRUE(in.send("second\r"));
    // (The line began with the text typed above: the echo, then cat's copy.)
    std::string seen;
    EXPECT_TRUE(out1.read_until("first second\r\na  bfirst second\r\n", &seen)) << seen;
    EXPECT_TRUE(out2.read_until("first second\r\na  bfirst second\r\n"));

    // capture
    EXPECT_TRUE(screen_shows("t1", "one\none\na  bfirst second\na  bfirst second")) << capture("t1");

    // unknown requests
    struct Unknown {
        const char* name;
        std::string line;
    };
    const Unknown unknowns[] = {
        {"op-2.1 case differs", "{\"op\":\"KEY\"}\n"},
        {"op-2.2 a letter more", "{\"op\":\"keys\"}\n"},
        {"op-2.3 no op", "{\"bytes\":\"x\"}\n"},
        {"op-2.4 op not a text", "{\"op\":5}\n"},
        {"op-2.5 not an object", "[\"info\"]\n"},
        {"op-2.6 not JSON", "hello\n"},
        {"op-2.7 empty line", "\n"},
    };
    for (const auto& u : unknowns) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(raw_request("t1", u.line), kUnknown);
    }

    // closed without a reply
    EXPECT_EQ(raw_request("t1", "{\"op\":\"info\",\"x\":\"\xff\"}\n"), "");
    EXPECT_EQ(testing_support::request_as_user("t1", "{\"op\":\"info\"}\n", kNobody), 0);

    // the host still serves
    EXPECT_EQ(info_tty("t1"), tty);
}

TEST_F(PtyHost, StopEndsTheProgramAndTheHost) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    const auto child = static_cast<pid_t>(host.session().child_pid);
    RawClient out("t1");
    ASSERT_TRUE(out.send("{\"op\":\"output\"}\n"));
    EXPECT_EQ(out.read_line(), kOk);

    EXPECT_EQ(raw_request("t1", "{\"op\":\"stop\"}\n"), kOk);
    EXPECT_EQ(host.wait_exit(), 0) << host.stderr_text();
    EXPECT_FALSE(pv::process_alive(child));  // the program is gone
    EXPECT_TRUE(out.read_to_end());          // the output stream ended
    EXPECT_EQ(pv::read_whole_file(env.file("t1.ended")).value(), "ended");
    EXPECT_FALSE(fs::exists(env.file("t1.json")));
    EXPECT_FALSE(fs::exists(env.file("t1.error.txt")));
    EXPECT_FALSE(fs::exists(pty::pipe_path("t1")));
    EXPECT_TRUE(pty::session_files(env.pty_dir(), "/proc").empty());
}

TEST_F(PtyHost, EndsWithItsProgram) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    RawClient out("t1");
    ASSERT_TRUE(out.send("{\"op\":\"output\"}\n"));
    EXPECT_EQ(out.read_line(), kOk);
    // Ctrl-D on an empty line: cat reads the end of its input and exits.
    EXPECT_EQ(raw_request("t1", "{\"bytes\":\"last\\r\\u0004\",\"op\":\"key\"}\n"), kOk);
    std::string got;
    EXPECT_TRUE(out.read_to_end(&got));  // every byte up to the end, then the end
    EXPECT_NE(got.find("last\r\nlast\r\n"), std::string::npos) << got;
    EXPECT_EQ(host.wait_exit(), 0);
    EXPECT_EQ(pv::read_whole_file(env.file("t1.ended")).value(), "ended");
    EXPECT_FALSE(fs::exists(env.file("t1.json")));
}

TEST_F(PtyHost, Failures) {
    struct Row {
        const char* name;
        std::vector<std::string> words;
        const char* spec;   // written as <name>.spec.json first; nullptr: none
        std::string error;  // the whole text of <name>.error.txt; empty: no file
        std::string stderr_text;
        bool spec_stays;
    };
    const Row rows[] = {
        {"host-3.1 invalid name", {"pty-host", "a_b"}, nullptr, "", "Error: invalid session name\n", false},
        {"host-3.2 no name", {"pty-host"}, nullptr, "", "Error: invalid session name\n", false},
        {"host-3.3 name too long",
         {"pty-host", std::string(65, 'a')},
         nullptr,
         "",
         "Error: invalid session name\n",
         false},
        {"host-3.4 description missing",
         {"pty-host", "s1"},
         nullptr,
         "the session's description is missing: No such file or directory",
         "Error: the session's description is missing\n\nCaused by:\n    No such file or directory\n",
         false},
        {"host-3.5 description does not read",
         {"pty-host", "s1"},
         R"({"program":"/bin/cat","args":[],"env":[]})",
         "missing field `cwd`",
         "Error: missing field `cwd`\n",
         true},
        {"host-3.6 program missing",
         {"pty-host", "s1"},
         R"({"cwd":"/","program":"/no/such/program","args":[],"env":[]})",
         "couldn't start /no/such/program: No such file or directory",
         "Error: couldn't start /no/such/program: No such file or directory\n",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(env.pty_dir())) fs::remove(e.path(), ec);
        if (row.spec) std::ofstream(env.file("s1.spec.json")) << row.spec;
        auto ran = testing_support::run_engine(row.words);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, row.stderr_text);
        auto error = pv::read_whole_file(env.file("s1.error.txt"));
        if (row.error.empty()) {
            EXPECT_TRUE(fs::is_empty(env.pty_dir()));  // nothing written
        } else {
            ASSERT_TRUE(error.ok());
            EXPECT_EQ(*error, row.error);
        }
        EXPECT_EQ(fs::exists(env.file("s1.spec.json")), row.spec_stays);
        EXPECT_FALSE(fs::exists(env.file("s1.json")));
    }
}

TEST_F(PtyHost, SecondHostOfTheSameName) {
    env.write_spec("t1", "/bin/cat");
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    env.write_spec("t1", "/bin/cat");
    auto ran = testing_support::run_engine({"pty-host", "t1"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err,
              "Error: another session already has this name\n\nCaused by:\n    Address already in use\n");
    EXPECT_EQ(pv::read_whole_file(env.file("t1.error.txt")).value(),
              "another session already has this name: Address already in use");
    EXPECT_FALSE(fs::exists(env.file("t1.spec.json")));
    // The first host goes on, its record in place.
    EXPECT_TRUE(info_tty("t1").starts_with("pts/"));
    EXPECT_TRUE(fs::exists(env.file("t1.json")));
}

// A subscriber that stops reading is dropped once its queue is full, instead
// of growing the host without bound.
TEST_F(PtyHost, SlowSubscriberIsDropped) {
    env.write_spec("t1", "/usr/bin/yes", {std::string(1000, 'y')});
    HostProcess host(env, "t1");
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    RawClient slow("t1");
    ASSERT_TRUE(slow.send("{\"op\":\"output\"}\n"));
    ASSERT_EQ(slow.read_line(), kOk);  // registered; from now on it reads nothing
    bool dropped = false;
    for (int i = 0; i < 600 && !dropped; ++i) {
        dropped = raw_request("t1", "{\"op\":\"clients\"}\n") == "{\"ok\":true,\"pids\":[]}\n";
        if (!dropped) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(dropped);
    // The connection was cut: what it holds is bounded, then it ends.
    std::string got;
    EXPECT_TRUE(slow.read_to_end(&got));
    EXPECT_LT(got.size(), 20u << 20);
    // The host's memory stayed bounded meanwhile.
    std::ifstream status("/proc/" + std::to_string(host.pid()) + "/status");
    std::string line;
    long peak_kb = 0;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) peak_kb = std::stol(line.substr(6));
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 200 * 1024);
    EXPECT_EQ(raw_request("t1", "{\"op\":\"stop\"}\n"), kOk);
    EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
