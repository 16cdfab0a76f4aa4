// The shared helper runner as the desktop uses it: the helper gets our own
// environment (the engine adds its search path on top, in run/run_helper.h),
// and its start failures name the program. The runner's deadline, budget and
// group handling are tested through the engine's entry (RunHelper.*).
#include "platform/helper_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(HelperRunner, OurEnvironmentWithTheCommandsChanges) {
    const char* ours = ::getenv("PATH");
    struct Row {
        const char* name;
        std::vector<platform::EnvChange> env;
        std::string want;  // the helper's PATH, then "|" and its PV_RUNNER_X
    };
    const Row rows[] = {
        {"runner-1.1 ours as it is", {}, std::string(ours ? ours : "") + "|unset"},
        {"runner-1.2 a PATH of its own", {{"PATH", "/usr/bin:/bin"}}, "/usr/bin:/bin|unset"},
        {"runner-1.3 set, then removed",
         {{"PV_RUNNER_X", "1"}, {"PV_RUNNER_X", std::nullopt}},
         std::string(ours ? ours : "") + "|unset"},
        {"runner-1.4 set", {{"PV_RUNNER_X", "a b"}}, std::string(ours ? ours : "") + "|a b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::HelperCommand c;
        c.program = "/bin/sh";
        c.args = {"-c", "printf '%s|%s' \"$PATH\" \"${PV_RUNNER_X-unset}\""};
        c.env = row.env;
        auto r = platform::run_helper(c, 20s);
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->stdout, row.want);
    }
}

TEST(HelperRunner, StartFailureNamesTheProgram) {
    platform::HelperCommand c;
    c.program = "pyrvane-no-such-helper";
    auto r = platform::run_helper(c, 20s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_text(), "starting pyrvane-no-such-helper: No such file or directory");
    EXPECT_EQ(r.error().sys_errno, ENOENT);
    EXPECT_FALSE(platform::is_timed_out(r.error()));
}
