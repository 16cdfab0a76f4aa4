/*
 * Checks the command-line layer: the help text, u32 parsing, which option picks the start page,
 * the fixture render arguments, where the native pill window is placed, and waiting for an earlier
 * process to end. Pure functions are called directly. run_desktop starts the built program with
 * arguments and environment changes and returns its status, stdout and stderr. Those runs show
 * that a failing option prints only an error on stderr and exits with status 1. Among one-shot
 * options, the table order decides which one runs, not the order of the arguments.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "app/windows/native_window.h"
#include "support/programs.h"

namespace {

using desktop_test::run_desktop;
using desktop_test::TempDir;
using desktop_test::write_script;

TEST(HelpText, IsTheExactText) {
    EXPECT_EQ(
        app::help_text(),
        "Vesmark Pyrvane\n"
        "  (no option)          Start Pyrvane, or show the running one\n"
        "  --new-session        Open New Session\n"
        "  --point-ask          Start Point & Ask\n"
        "  --ask                Open Ask Pyrvane\n"
        "  --connections        Open Vesmark (account and Vesmark Desktop)\n"
        "  --settings           Open Settings\n"
        "  --welcome            Open the welcome guide\n"
        "  --check-sidecar      Verify that Pyrvane's engine starts and answers\n"
        "  --check-desktop      Verify desktop portals\n"
        "  --install-launcher   Install the application launcher\n"
        "  --fixture FILE.json [--out FILE.png] [--scale 1|2]   Render one surface from a saved model\n");
}

// parse_u32 takes an optional leading '+' and leading zeros, up to 4294967295. It rejects a minus
// sign, a lone '+', trailing letters, a leading space and empty text, each with the message
// listed.
TEST(ParseU32, ReadsAsTheStandardReaderDoes) {
    struct Case {
        const char* text;
        // int64 holds every u32 value, so -1 can mark the failing rows.
        std::int64_t value;  // -1: fails
        const char* error;
    };
    const Case cases[] = {
        {"4294967295", 4294967295, ""},
        {"+42", 42, ""},
        {"007", 7, ""},
        {"4294967296", -1, "number too large to fit in target type"},
        {"99999999999999999999999", -1, "number too large to fit in target type"},
        {"-5", -1, "invalid digit found in string"},
        {"+", -1, "invalid digit found in string"},
        {"12a", -1, "invalid digit found in string"},
        {" 1", -1, "invalid digit found in string"},
        {"", -1, "cannot parse integer from empty string"},
    };
    for (const auto& c : cases) {
        auto r = app::parse_u32(c.text);
        if (c.value >= 0) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, c.value) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    }
}

// The first option in the table wins, not the first argument. "--settings --ask" gives ask, and
// "--welcome --new-session" gives new. "--help-page" also opens the welcome page. Only whole,
// exact arguments count, so "--ASK" and a bare "ask" fall back to show.
TEST(StartPage, FirstOptionOfTheTableWins) {
    struct Case {
        app::Args args;
        const char* word;
    };
    const Case cases[] = {
        {{"prog"}, "show"},
        {{"prog", "--settings", "--ask"}, "ask"},
        {{"prog", "--help-page"}, "welcome"},
        {{"prog", "--welcome", "--new-session"}, "new"},
        {{"prog", "--point-ask"}, "capture"},
        {{"prog", "--connections"}, "connections"},
        {{"prog", "--ASK", "ask"}, "show"},  // whole, exact arguments only
    };
    for (const auto& c : cases) EXPECT_EQ(app::start_page_word(c.args), c.word);
}

TEST(FixtureRequest, PathsAndScale) {
    struct Case {
        app::Args args;
        const char* json;
        const char* png;
        float scale;
        // The first character of error is checked, so an empty string marks the rows that must
        // succeed.
        const char* error;  // empty: succeeds
    };
    const Case cases[] = {
        {{"p", "--fixture", "a.json"}, "a.json", "a.png", 1.0f, ""},
        {{"p", "--out", "b.png", "--fixture", "a.json"}, "a.json", "b.png", 1.0f, ""},
        {{"p", "--fixture", "a.json", "--scale", "1.5"}, "a.json", "a.png", 1.5f, ""},
        {{"p", "--fixture", "a.json", "--scale", "+2"}, "a.json", "a.png", 2.0f, ""},
        {{"p", "--fixture"}, "", "", 0, "--fixture requires a JSON path"},
        {{"p", "--fixture", "a.json", "--out"}, "", "", 0, "--out requires a PNG path"},
        {{"p", "--fixture", "a.json", "--scale"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "x"}, "", "", 0, "invalid float literal"},
        {{"p", "--fixture", "a.json", "--scale", ""}, "", "", 0, "cannot parse float from empty string"},
        {{"p", "--fixture", "a.json", "--scale", "0.5"}, "a.json", "a.png", 0.5f, ""},
        {{"p", "--fixture", "a.json", "--scale", "4"}, "a.json", "a.png", 4.0f, ""},
        // Only a finite scale from 0.5 to 4 reaches the window.
        {{"p", "--fixture", "a.json", "--scale", "0"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "0.49"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "4.01"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "-2"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "inf"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "nan"}, "", "", 0, "--scale requires 1 or 2"},
        {{"p", "--fixture", "a.json", "--scale", "1e40"}, "", "", 0, "--scale requires 1 or 2"},
    };
    for (const auto& c : cases) {
        auto r = app::fixture_request(c.args);
        if (*c.error == '\0') {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->json, c.json);
            EXPECT_EQ(r->png, c.png);
            EXPECT_EQ(r->scale, c.scale);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// The pill is placed by the first work area only. On a 1920-wide, 1000-tall first area it sits at
// x 1860 and y about 280. Short areas clamp y to 8. With no work areas it falls back to 100,100 at
// 50×50, undecorated, transparent and always on top.
TEST(Placement, PillPlaceOnTheFirstWorkArea) {
    auto big = app::native_window_options({{0, 0, 1920, 1000}, {1920, 0, 3840, 1080}});
    EXPECT_EQ(big.x, 1860);
    EXPECT_NEAR(big.y, 280, 0.01);
    EXPECT_EQ(app::native_window_options({{0, 0, 1920, 60}}).y, 8);
    EXPECT_EQ(app::native_window_options({{0, 0, 1920, 40}}).y, 8);  // the lower limit wins
    auto none = app::native_window_options({});
    EXPECT_EQ(none.x, 100);
    EXPECT_EQ(none.y, 100);
    EXPECT_EQ(none.width, 50);
    EXPECT_EQ(none.height, 50);
    EXPECT_EQ(none.title, "Vesmark Pyrvane");
    EXPECT_FALSE(none.decorated || none.resizable || none.taskbar);
    EXPECT_TRUE(none.transparent && none.always_on_top);
}

// The forked child exits at once and stays a zombie until waitpid. process_running already counts
// it as ended, and wait_for_process_end succeeds. This process's own pid is still running, so
// waiting 250 ms on it fails with the message shown.
TEST(RestartAfter, EndedAndZombieProcessesHaveEnded) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // A zombie until we collect it: it has ended all the same.
    ASSERT_TRUE(
        desktop_test::wait_until([&] { return !app::process_running(static_cast<std::uint32_t>(child)); }));
    EXPECT_TRUE(app::wait_for_process_end(static_cast<std::uint32_t>(child)).ok());
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(app::process_running(static_cast<std::uint32_t>(::getpid())));
    auto still =
        app::wait_for_process_end(static_cast<std::uint32_t>(::getpid()), std::chrono::milliseconds(250));
    ASSERT_FALSE(still.ok());
    EXPECT_EQ(still.error().message, "Previous Pyrvane process did not exit");
}

// Each failing row must print exactly its error on stderr, nothing on stdout, and exit with status
// 1. An engine path that is a folder, or empty, fails before any engine starts, with the cause on
// its own lines.
TEST(DesktopProgram, FailureRowsEndWithTheErrorAndStatus1) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::vector<platform::EnvChange> env;
        std::string stderr_text;
    };
    const std::string folder = dir.path.string();
    const std::vector<Case> cases = {
        {{"--restart-after"}, {}, "Error: missing restart process\n"},
        {{"--restart-after", "4294967296"}, {}, "Error: number too large to fit in target type\n"},
        {{"--restart-after", "-5"}, {}, "Error: invalid digit found in string\n"},
        {{"--fixture"}, {}, "Error: --fixture requires a JSON path\n"},
        {{"--fixture", "a.json", "--out"}, {}, "Error: --out requires a PNG path\n"},
        {{"--fixture", "a.json", "--scale"}, {}, "Error: --scale requires 1 or 2\n"},
        {{"--check-sidecar"},
         {{"PYRVANE_ENGINE", folder}},
         "Error: starting Pyrvane's engine\n\nCaused by:\n    PYRVANE_ENGINE does not point to a file: " +
             folder + "\n"},
        {{"--check-sidecar"},
         {{"PYRVANE_ENGINE", ""}},
         "Error: starting Pyrvane's engine\n\nCaused by:\n    PYRVANE_ENGINE does not point to a file: \n"},
    };
    for (const auto& c : cases) {
        auto out = run_desktop(c.args, c.env);
        EXPECT_EQ(out.status, 1u) << c.args[0];
        EXPECT_EQ(out.stderr, c.stderr_text) << c.args[0];
        EXPECT_EQ(out.stdout, "");
    }
}

// One-shot options run in table order. --help wins over --check-sidecar, even with an engine path
// that does not exist, and over --restart-after. --install-launcher wins over --check-sidecar and
// installs into the given data home. --check-desktop wins over --fixture and prints JSON that
// opens with the dictation key.
TEST(DesktopProgram, OneShotOptionsInTableOrder) {
    auto help = run_desktop({"--check-sidecar", "--help"}, {{"PYRVANE_ENGINE", "/nonexistent"}});
    EXPECT_EQ(help.status, 0u);
    EXPECT_EQ(help.stdout, app::help_text());
    auto waited = run_desktop({"--help", "--restart-after", "+4294967295"});
    EXPECT_EQ(waited.status, 0u);
    EXPECT_EQ(waited.stdout, app::help_text());
    TempDir data;
    auto launcher =
        run_desktop({"--check-sidecar", "--install-launcher"}, {{"XDG_DATA_HOME", data.path.string()}});
    EXPECT_EQ(launcher.status, 0u) << launcher.stderr;
    EXPECT_EQ(launcher.stdout, "Application launcher installed\n");
    auto check = run_desktop({"--check-desktop", "--fixture", "a.json"});
    EXPECT_EQ(check.status, 0u) << check.stderr;
    EXPECT_EQ(check.stdout.substr(0, 13), "{\"dictation\":");
}

}  // namespace
