#include "platform/helper_child.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The state letter of /proc/<pid>/stat, or 0 when the process is gone.
char state_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

}  // namespace

TEST(HelperChild, EndStaysOursUntilReaped) {
    auto started = platform::HelperChild::start({"true", {}, {}, {}});
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    platform::HelperChild child = std::move(started).value();
    int pid = child.pid();
    std::optional<std::uint32_t> code;
    for (int i = 0; i < 500 && !code; ++i) {
        child.pump(10ms, [](platform::ChildStream, std::string_view) {});
        auto status = child.exit_status();
        ASSERT_TRUE(status.ok());
        code = *status;
    }
    ASSERT_EQ(code, std::optional<std::uint32_t>(0));
    // Seen but not collected: the number cannot pass to another program yet.
    EXPECT_EQ(state_of(pid), 'Z');
    EXPECT_EQ(child.reap(), std::optional<std::uint32_t>(0));
    EXPECT_EQ(state_of(pid), 0);
    EXPECT_EQ(child.reap(), std::nullopt);
}

TEST(HelperChild, DroppingARunningHelperEndsAndCollectsIt) {
    int pid = 0;
    {
        auto started = platform::HelperChild::start({"sleep", {"30"}, {}, {}});
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        pid = started->pid();
        EXPECT_EQ(getpgid(pid), pid);
    }
    EXPECT_EQ(state_of(pid), 0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(HelperChild, StartFailureLeavesNothing) {
    auto started = platform::HelperChild::start({"/nonexistent/helper", {}, {}, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, "No such file or directory");
    EXPECT_EQ(started.error().sys_errno, ENOENT);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a failed start left a child to collect";
    EXPECT_EQ(errno, ECHILD);
}
