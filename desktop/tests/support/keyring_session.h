// A private session bus with an unlocked keyring for the tests that need a
// real keyring: gnome-keyring-daemon on a bus of dbus-run-session with a
// configuration of our own (so that nothing is started by activation), in a
// temporary home. The cases that need the bus run in a child of the test
// program, inside that session: DISABLED_ suites that a normal run leaves out
// and that the parent tests run with --gtest_also_run_disabled_tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/helper_runner.h"
#include "support/programs.h"
#include "support/temp_dir.h"

namespace desktop_test {

inline constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

inline bool have(const char* program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// A temporary profile (HOME and the program's own folders), and the
// keyring's data folder beside it: a keyring with an empty password keeps
// its items unencrypted, so it must not be what the test looks through.
struct Session {
    TempDir dir;
    std::filesystem::path profile() const { return dir.path / "profile"; }
    std::filesystem::path keyrings() const { return dir.path / "keyring-data"; }
    std::filesystem::path config() const { return dir.path / "bus.conf"; }
    Session() {
        std::filesystem::create_directories(profile());
        std::filesystem::create_directories(keyrings());
        std::filesystem::create_directories(dir.path / "run");
        std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
        write_file(config(), kBusConfig);
    }
    std::vector<platform::EnvChange> env() const {
        const std::string p = profile().string();
        return {{"HOME", p},
                {"XDG_DATA_HOME", keyrings().string()},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
                {"APPDATA", p + "/roaming"},
                {"LOCALAPPDATA", p + "/local"},
                {"USERPROFILE", p},
                {"PV_TEST_PROFILE", p},
                {"DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    }
};

// Runs the named DISABLED_ suite of this program as `wrapper` says (e.g.
// dbus-run-session ... --), and checks that all its tests ran and passed.
inline void run_suite(const std::vector<std::string>& wrapper, const std::string& shell_prefix,
                      const std::string& suite, std::vector<platform::EnvChange> env, int tests,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
    args.insert(args.end(), {"sh", "-c",
                             shell_prefix + "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter='" +
                                 suite + ".*'",
                             self});
    platform::HelperCommand command{wrapper.front(), args, std::move(env), {}, 0};
    auto out = platform::run_helper(command, limit);
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_EQ(out->status, 0u) << out->stdout << out->stderr;
    EXPECT_NE(out->stdout.find("[  PASSED  ] " + std::to_string(tests) + " test"), std::string::npos)
        << out->stdout << out->stderr;
}

// Starts the keyring with an empty password and waits (at most 20 s) until
// it owns its name on the bus: the starter returns before the daemon does.
inline const std::string kKeyringUp =
    "echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90; "
    "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do "
    "i=$((i+1)); [ $i -gt 400 ] && exit 91; sleep 0.05; done; ";

}  // namespace desktop_test
