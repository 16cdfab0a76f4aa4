// Two real desktop processes with a fake engine: a later start hands its page
// word to the running one and exits; raw clients show how the running one
// reads a connection; after the running one is killed, the next start serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/single_instance/single_instance.h"
#include "platform/child_starter.h"
#include "platform/local_socket.h"
#include "support/programs.h"
#include "ui/support.h"

namespace {

using desktop_test::read_file;
using desktop_test::run_desktop;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

class SingleInstanceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        d_ = dir_.path.string();
        engine_ = write_script(dir_.path / "engine",
                               "echo '{\"type\":\"hello\",\"protocol\":3}'\n"
                               "while IFS= read -r line; do\n"
                               "  echo \"$line\" >> \"$0.input\"\n"
                               "  [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0\n"
                               "done\n");
        env_ = {
            {"PYRVANE_ENGINE", engine_.string()}, {"PYRVANE_DEBUG", "1"},          {"XDG_RUNTIME_DIR", d_},
            {"XDG_CONFIG_HOME", d_ + "/config"},  {"XDG_DATA_HOME", d_ + "/data"}, {"APPDATA", std::nullopt},
            {"LOCALAPPDATA", std::nullopt},       {"USERNAME", "Jo Doe-2"}};
    }

    void TearDown() override {
        for (pid_t pid : running_) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    // Starts a desktop whose standard error goes to `name` in the folder.
    pid_t start(const std::string& name) {
        platform::OwnedFd error_file(
            ::open((dir_.path / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        platform::ChildOptions options;
        options.program = PV_DESKTOP_PROGRAM;
        options.lookup = platform::ChildLookup::as_given;
        options.streams = platform::ChildStreams::duplex;
        options.error_fd = error_file.get();
        options.env = env_;
        auto child = platform::start_child(options);
        EXPECT_TRUE(child.ok()) << child.error().full_text();
        if (!child.ok()) return -1;
        running_.push_back(child->pid);
        return child->pid;
    }

    std::filesystem::path socket() const { return dir_.path / "pyrvane" / "Pyrvane-JoDoe2"; }

    // Connects (an empty connection: "show") until a server accepts.
    bool wait_for_server() {
        return wait_until([&] { return platform::LocalStream::connect(socket()).ok(); });
    }

    bool logged(const std::string& name, const std::string& word) {
        return wait_until(
            [&] { return read_file(dir_.path / name).find("activate " + word + "\n") != std::string::npos; });
    }

    void raw_client(const std::vector<std::string>& pieces) {
        auto stream = platform::LocalStream::connect(socket());
        ASSERT_TRUE(stream.ok()) << stream.error().full_text();
        for (const auto& piece : pieces) ASSERT_TRUE(stream->write_all(piece).ok());
    }

    TempDir dir_;
    std::string d_;
    std::filesystem::path engine_;
    std::vector<platform::EnvChange> env_;
    std::vector<pid_t> running_;
};

TEST_F(SingleInstanceProgram, ASecondStartHandsOverItsPageAndExits) {
    start("first.err");
    ASSERT_TRUE(wait_for_server()) << read_file(dir_.path / "first.err");
    ASSERT_TRUE(logged("first.err", "show"));

    auto second = run_desktop({"--settings"}, env_, std::chrono::seconds(20));
    EXPECT_EQ(second.status, 0u) << second.stderr;
    EXPECT_EQ(second.stdout, "");
    EXPECT_TRUE(logged("first.err", "settings")) << read_file(dir_.path / "first.err");

    // Raw clients: what one connection carries.
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string logged;
    };
    const Case cases[] = {
        {"spaces and a line feed", {" new\n"}, "new"},
        {"two words on one connection", {"new", "ask"}, "newask"},
        {"600 bytes", {std::string(600, 'x')}, std::string(512, 'x')},
        {"not UTF-8", {"\xFFnew"}, "\xEF\xBF\xBDnew"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw_client(c.pieces);
        EXPECT_TRUE(logged("first.err", c.logged));
    }

    // A client that stays open and says nothing does not hold back the next start.
    auto silent = platform::LocalStream::connect(socket());
    ASSERT_TRUE(silent.ok());
    auto third = run_desktop({"--welcome"}, env_, std::chrono::seconds(20));
    EXPECT_EQ(third.status, 0u) << third.stderr;
    EXPECT_TRUE(logged("first.err", "welcome")) << read_file(dir_.path / "first.err");
}

TEST_F(SingleInstanceProgram, AfterAKillTheNextStartServes) {
    pid_t first = start("first.err");
    ASSERT_TRUE(wait_for_server()) << read_file(dir_.path / "first.err");
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    running_.clear();
    // Its socket file stays behind, and nobody answers on it once a child it
    // was starting at that moment (which holds the socket from its fork to
    // its exec) has gone on or gone.
    EXPECT_TRUE(std::filesystem::exists(socket()));
    EXPECT_TRUE(desktop_test::wait_until(
        [&] { return !os::send_to_running_instance("show", dir_.path / "pyrvane", "Pyrvane-JoDoe2"); },
        std::chrono::seconds(10)));

    start("next.err");
    ASSERT_TRUE(wait_for_server()) << read_file(dir_.path / "next.err");
    auto later = run_desktop({"--ask"}, env_, std::chrono::seconds(20));
    EXPECT_EQ(later.status, 0u) << later.stderr;
    EXPECT_TRUE(logged("next.err", "ask")) << read_file(dir_.path / "next.err");
}

}  // namespace
