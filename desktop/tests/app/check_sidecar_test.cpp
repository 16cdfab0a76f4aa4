// --check-sidecar against the real engine and against fake ones.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "support/programs.h"

namespace {

using desktop_test::read_file;
using desktop_test::run_desktop;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

// Runs the built program with the real engine. The data home points into the temp dir and
// LOCALAPPDATA is removed, so any data folder would appear there. The check prints the engine's
// protocol and version and must not create a logs folder.
TEST(CheckSidecar, RealEngineAnswersAndNoLogIsTouched) {
    TempDir dir;
    auto out = run_desktop({"--check-sidecar"}, {{"PYRVANE_ENGINE", PV_ENGINE_PROGRAM},
                                                 {"XDG_DATA_HOME", (dir.path / "data").string()},
                                                 {"LOCALAPPDATA", std::nullopt}});
    EXPECT_EQ(out.status, 0u) << out.stderr;
    EXPECT_EQ(out.stdout, "Sidecar connected: protocol 3, engine \"0.6.16\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "data" / "Vesmark Pyrvane" / "logs"));
}

// Each fake engine writes its shell pid, may print one first line, then reads stdin until a
// shutdown message. A wrong protocol number, 3.0, "3" or a wrong message type are all unsupported.
// Text that is not JSON is an invalid response, and silence times out. After every failure the
// engine process must be gone.
TEST(CheckSidecar, FakeEnginesFailAndAreStopped) {
    struct Case {
        // The error is compared as a prefix, since the invalid-response error goes on with its
        // cause.
        const char* first_line;  // null: silence
        const char* error;
    };
    const Case cases[] = {
        {R"({"type":"hello","protocol":2,"version":"x"})", "Error: unsupported engine protocol\n"},
        {R"({"type":"hello","protocol":3.0})", "Error: unsupported engine protocol\n"},
        {R"({"type":"hello","protocol":"3"})", "Error: unsupported engine protocol\n"},
        {R"({"type":"welcome","protocol":3})", "Error: unsupported engine protocol\n"},
        {"hello there", "Error: invalid engine response\n\nCaused by:\n    "},
        {nullptr, "Error: timed out waiting on channel\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // $$ is the script's own pid, read back after the run to check that the engine was
        // stopped.
        std::string body = "echo $$ > '" + (dir.path / "pid").string() + "'\n";
        if (c.first_line != nullptr) body += std::string("echo '") + c.first_line + "'\n";
        body += "while IFS= read -r line; do [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0; done\n";
        auto engine = write_script(dir.path / "engine", body);
        auto out = run_desktop({"--check-sidecar"}, {{"PYRVANE_ENGINE", engine.string()}});
        EXPECT_EQ(out.status, 1u);
        EXPECT_EQ(out.stderr.substr(0, std::string(c.error).size()), c.error) << out.stderr;
        // The pid file ends with echo's newline, which is cut off before parsing.
        auto pid =
            app::parse_u32(read_file(dir.path / "pid").substr(0, read_file(dir.path / "pid").size() - 1));
        ASSERT_TRUE(pid.ok());
        EXPECT_TRUE(wait_until([&] { return !app::process_running(*pid); })) << c.error;
    }
}

// The engine closes its stdout but keeps running and reading stdin, and the check must report a
// disconnected engine.
TEST(CheckSidecar, AnEngineThatClosesItsOutputButRuns) {
    TempDir dir;
    auto engine = write_script(
        dir.path / "engine",
        "echo $$ > '" + (dir.path / "pid").string() +
            "'\nexec 1>&-\n"
            "while IFS= read -r line; do [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0; done\n");
    auto out = run_desktop({"--check-sidecar"}, {{"PYRVANE_ENGINE", engine.string()}});
    EXPECT_EQ(out.status, 1u);
    EXPECT_EQ(out.stderr, "Error: engine disconnected; close and reopen Pyrvane\n");
}

}  // namespace
