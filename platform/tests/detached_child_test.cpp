// Detached starts: the program runs in a session of its own with our standard
// streams, is nobody's child of ours, and a failure to start is reported.
#include "platform/detached_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path fresh_dir() {
    std::string templ = (fs::temp_directory_path() / "pv-detached-XXXXXX").string();
    return mkdtemp(templ.data());
}

}  // namespace

// The program prints its own stat line on the standard output it inherited
// from us (a file here): parent, process group and session are none of ours.
TEST(StartDetached, RunsInItsOwnSessionOnOurStreams) {
    const fs::path dir = fresh_dir();
    const fs::path out = dir / "stat";
    int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    int saved = ::dup(1);
    ::dup2(file, 1);
    pv::Status s = platform::start_detached("cat", {"/proc/self/stat"});
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    ASSERT_TRUE(s.ok()) << s.error().full_text();

    std::string text;
    for (int i = 0; i < 1000 && (text.empty() || text.back() != '\n'); ++i) {
        std::this_thread::sleep_for(10ms);
        text = read_file(out);
    }
    ASSERT_FALSE(text.empty());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    char state = 0;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_NE(parent, static_cast<long>(::getpid()));
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
    EXPECT_EQ(group, session);  // the group the intermediate made, not ours
    EXPECT_NE(group, static_cast<long>(::getpgrp()));

    // Nothing is left for us to collect.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(dir);
}

TEST(StartDetached, Failures) {
    const fs::path dir = fresh_dir();
    const fs::path plain = dir / "not-executable";
    std::ofstream(plain) << "text\n";
    ::chmod(plain.c_str(), 0600);
    struct Row {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int err;
    };
    const Row rows[] = {
        {"detached-2.1 not on PATH", "pyrvane-no-such-program", {}, ENOENT},
        {"detached-2.2 empty name", "", {}, ENOENT},
        // Found, but exec refuses it: reported from the grandchild.
        {"detached-2.3 not executable", plain.string(), {}, EACCES},
        {"detached-2.4 NUL in an argument", "true", {std::string("a\0b", 3)}, EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pv::Status s = platform::start_detached(row.program, row.args);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().sys_errno, row.err);
        EXPECT_EQ(s.error().message, std::strerror(row.err));
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    fs::remove_all(dir);
}
