#include "platform/process_alive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessAlive, Ids) {
    EXPECT_TRUE(platform::process_alive(static_cast<std::uint32_t>(getpid())));
    EXPECT_FALSE(platform::process_alive(0));
    EXPECT_FALSE(platform::process_alive(0x80000000u));  // no process can have it
    EXPECT_FALSE(platform::process_alive(0xFFFFFFFFu));
    // Past the system's largest id, and ids that wrap to a negative pid.
    EXPECT_FALSE(platform::process_alive(platform::largest_pid() + 1));
    EXPECT_FALSE(platform::process_alive(static_cast<std::uint32_t>(-1)));
    EXPECT_FALSE(platform::process_alive(static_cast<std::uint32_t>(-static_cast<int>(getpid()))));
    // 1 is init, always there.
    EXPECT_TRUE(platform::process_alive(1));
}

TEST(ProcessAlive, ZombieAndReapedChild) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    const auto pid = static_cast<std::uint32_t>(child);
    // Ended but not yet reaped: a zombie is not alive.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(platform::process_alive(pid));
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(platform::process_alive(pid));
}
