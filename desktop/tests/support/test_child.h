// Running the current test again in a child process, for tests of code that
// reads the process environment (PATH, the session bus address): the child
// gets its own environment and working folder, and can run under a private
// session bus (dbus-run-session with a bus configuration the test wrote).
//
//   TEST(Suite, Name) {
//       if (!desktop_test::in_test_child()) {
//           ... prepare; desktop_test::rerun_current_test({...});
//           return;
//       }
//       ... the checks, in the child
//   }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/helper_runner.h"
#include "platform/program_path.h"
#include "support/temp_dir.h"

namespace desktop_test {

inline constexpr const char* kTestChildMark = "PV_TEST_CHILD";

inline bool in_test_child() { return std::getenv(kTestChildMark) != nullptr; }

struct TestChild {
    std::vector<platform::EnvChange> env = {};  // on top of ours
    std::filesystem::path cwd = {};             // empty keeps ours
    std::filesystem::path bus_config = {};  // non-empty: run under dbus-run-session with this configuration
};

// The absolute path of a program on our PATH; empty when missing.
inline std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string found;
    if (platform::find_program(name, {std::string("PATH=") + (path ? path : "/usr/bin:/bin")}, found) != 0)
        return {};
    return found;
}

// Runs the current test in a child as `child` says and expects it to pass.
inline void rerun_current_test(const TestChild& child) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(ec);
    platform::HelperCommand command;
    if (child.bus_config.empty()) {
        command.program = self;
        command.args = {filter};
    } else {
        std::string runner = program_on_path("dbus-run-session");
        std::string daemon = program_on_path("dbus-daemon");
        ASSERT_FALSE(runner.empty() || daemon.empty()) << "dbus-run-session and dbus-daemon are needed";
        command.program = runner;
        command.args = {"--config-file=" + child.bus_config.string(), "--dbus-daemon=" + daemon, "--", self,
                        filter};
    }
    command.env = child.env;
    command.env.push_back({kTestChildMark, "1"});
    command.cwd = child.cwd;
    command.output_budget = 0;
    auto ran = platform::run_helper(command, std::chrono::seconds(120));
    ASSERT_TRUE(ran.ok()) << ran.error().full_text();
    EXPECT_EQ(ran->status, 0u) << ran->stdout << ran->stderr;
    // The child ran the test rather than nothing.
    EXPECT_NE(ran->stdout.find("[  PASSED  ] 1 test"), std::string::npos) << ran->stdout << ran->stderr;
}

// A private session bus configuration in `dir`: any name may be owned, and
// the services of `dir`/services (empty at first) are activatable. Returns
// the configuration file.
inline std::filesystem::path write_bus_config(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "services");
    std::filesystem::path config = dir / "bus.conf";
    write_file(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=" +
                   dir.string() +
                   "</listen>\n"
                   "  <servicedir>" +
                   (dir / "services").string() +
                   "</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
    return config;
}

// Makes `name` activatable on the bus of write_bus_config (its program is
// never started by the checks that use this).
inline void add_activatable(const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir / "services");
    write_file(dir / "services" / (name + ".service"),
               "[D-BUS Service]\nName=" + name + "\nExec=/bin/false\n");
}

}  // namespace desktop_test
