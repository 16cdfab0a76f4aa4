// Computer use switched on and off through `pyrvane-engine serve`, with the
// fake driver (PYRVANE_CUA_BIN): the `computer` events, the driver process
// that serve starts and stops, a second engine of the same support folder,
// and a launch that gets the driver's tools while it serves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

std::string computer_event(const std::string& status,
                           const std::optional<std::string>& message = std::nullopt) {
    json e = {{"type", "computer"}, {"status", status}, {"version", "0.36.0"}};
    e["message"] = message ? json(*message) : json(nullptr);
    return e.dump();
}

// The file's text; empty when it cannot be read (a /proc entry of a process
// that ended while it was read fails with ESRCH, which the stream throws).
std::string text_of(const std::filesystem::path& p) {
    try {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "";
    }
}

// Whether the process runs (exists and is no zombie).
bool alive(pid_t pid) {
    const std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct ServeComputer : ::testing::Test {
    ServeComputer() {
        for (const char* d : {"local", "home", "roaming", "run", "bin"})
            std::filesystem::create_directories(tmp.path() / d);
        ::chmod((tmp.path() / "run").c_str(), 0700);
    }

    ~ServeComputer() override {
        // A driver left behind by a failed test does not outlive it.
        for (pid_t pid : drivers)
            if (alive(pid)) ::kill(-pid, SIGKILL);
    }

    std::filesystem::path support() const { return tmp.path() / "local" / "Vesmark Pyrvane"; }

    std::vector<std::string> env(const std::string& program) const {
        const char* path = std::getenv("PATH");
        return {"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                "APPDATA=" + (tmp.path() / "roaming").string(),
                "USERPROFILE=" + (tmp.path() / "home").string(),
                "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string(),
                "PATH=" + (tmp.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                "PYRVANE_CUA_BIN=" + program,
                "PV_FAKE_CUA_LOG=" + (tmp.path() / "driver-calls.log").string()};
    }

    std::unique_ptr<LiveProcess> start(const std::string& program = PV_FAKE_CUA_DRIVER_BIN,
                                       std::vector<std::string> extra = {}) {
        std::vector<std::string> e = env(program);
        e.insert(e.end(), extra.begin(), extra.end());
        auto p = std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), e);
        EXPECT_TRUE(p->started());
        EXPECT_EQ(testing_support::type_of(p->read_line(LiveProcess::out, kSoon).value_or("")), "hello");
        return p;
    }

    // The next `computer` event.
    static std::string next_computer(LiveProcess& p, std::chrono::milliseconds within = kSoon) {
        return p
            .read_line_where(LiveProcess::out, within,
                             [](const std::string& l) { return testing_support::type_of(l) == "computer"; })
            .value_or("(no computer event)");
    }

    static bool prepare(LiveProcess& p, bool enabled, bool restart = false) {
        return p.write(json{{"type", "computer.prepare"}, {"enabled", enabled}, {"restart", restart}}.dump() +
                       "\n");
    }

    // The pid the driver wrote into cua-driver.pid, remembered for clean-up.
    pid_t driver_pid() {
        const std::string text = text_of(support() / "cua-driver.pid");
        const pid_t pid = text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
        if (pid > 0) drivers.push_back(pid);
        return pid;
    }

    // Whether a driver serves this support folder's socket.
    bool serving(const std::string& program = PV_FAKE_CUA_DRIVER_BIN) {
        // The fake's status command asks the socket it is given: the one
        // serve gave the driver, as the calls log shows it.
        std::istringstream log(text_of(tmp.path() / "driver-calls.log"));
        std::string socket;
        for (std::string line; std::getline(log, line);)
            if (line.rfind("serve --socket ", 0) == 0) socket = line.substr(15, line.find(' ', 15) - 15);
        if (socket.empty()) return false;
        return testing_support::run_process({program, "status", "--socket", socket}).status == 0;
    }

    testing_support::TempDir tmp;
    std::vector<pid_t> drivers;
};

TEST_F(ServeComputer, OnGivesInstallingThenReadyThenOnlyReadyAndShutdownEndsTheDriver) {
    auto p = start();
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    EXPECT_EQ(next_computer(*p), computer_event("ready"));
    const pid_t pid = driver_pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(serving());
    // The driver's output went to cua-driver.log.
    const std::string log = text_of(support() / "cua-driver.log");
    EXPECT_NE(log.find("fake driver serving "), std::string::npos) << log;
    EXPECT_NE(log.find("fake driver ready\n"), std::string::npos) << log;

    // While it serves, another switch-on only says ready.
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("ready"));
    EXPECT_EQ(driver_pid(), pid);

    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(serving());
}

// The second request overtakes the first: whatever the first got to, the
// last word is "off" and no "ready" comes after it. A third request's "off"
// marks the end of what the first two could write.
TEST_F(ServeComputer, OnAndAtOnceOffEndsOff) {
    auto p = start();
    const std::string on = json{{"type", "computer.prepare"}, {"enabled", true}, {"restart", false}}.dump();
    const std::string off = json{{"type", "computer.prepare"}, {"enabled", false}}.dump();
    ASSERT_TRUE(p->write(on + "\n" + off + "\n"));
    std::vector<std::string> seen;
    while (seen.empty() || seen.back() != computer_event("off")) {
        seen.push_back(next_computer(*p));
        ASSERT_NE(seen.back(), "(no computer event)");
        ASSERT_LT(seen.size(), 4u);
    }
    ASSERT_TRUE(p->write(off + "\n"));
    EXPECT_EQ(next_computer(*p), computer_event("off"));
    for (const std::string& e : seen) EXPECT_NE(e, computer_event("ready"));
    EXPECT_FALSE(serving());
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

TEST_F(ServeComputer, RestartStartsANewDriver) {
    auto p = start();
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    EXPECT_EQ(next_computer(*p), computer_event("ready"));
    const pid_t first = driver_pid();
    ASSERT_GT(first, 0);

    ASSERT_TRUE(prepare(*p, true, /*restart=*/true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    EXPECT_EQ(next_computer(*p), computer_event("ready"));
    const pid_t second = driver_pid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(alive(first));
    EXPECT_TRUE(alive(second));

    // The end of input takes the shutdown path.
    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    EXPECT_FALSE(alive(second));
}

TEST_F(ServeComputer, AProgramThatEndsAtOnceStoppedAsItStarted) {
    auto p = start("/bin/false");
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    EXPECT_EQ(
        next_computer(*p),
        computer_event("failed",
                       "Cua Driver stopped as it started (see cua-driver.log in Pyrvane's support folder)"));
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
}

// A driver that never serves: the 15 s text; it stays this engine's and is
// ended when the input ends.
TEST_F(ServeComputer, ADriverThatNeverServesDidNotStart) {
    auto p = start(PV_FAKE_CUA_DRIVER_BIN, {"PV_FAKE_CUA_NEVER_SERVE=1"});
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(
        next_computer(*p, 40s),
        computer_event("failed", "Cua Driver didn't start (see cua-driver.log in Pyrvane's support folder)"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 14s);
    const pid_t pid = driver_pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid));
    p->close_input();
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    EXPECT_FALSE(alive(pid));
}

// Two engines of one support folder: the second waits 10 s for the lock and
// gives up; the first one's driver goes on serving.
TEST_F(ServeComputer, ASecondEngineGivesUpAndLeavesTheFirstOnesDriver) {
    auto first = start();
    ASSERT_TRUE(prepare(*first, true));
    EXPECT_EQ(next_computer(*first), computer_event("installing"));
    EXPECT_EQ(next_computer(*first), computer_event("ready"));
    const pid_t pid = driver_pid();
    ASSERT_GT(pid, 0);

    auto second = start();
    ASSERT_TRUE(prepare(*second, true));
    EXPECT_EQ(next_computer(*second), computer_event("installing"));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(next_computer(*second, 40s),
              computer_event(
                  "failed",
                  "another copy of Vesmark Pyrvane is using Cua Driver. Quit it, then turn this back on"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 9s);
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(serving());

    ASSERT_TRUE(second->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(second->wait_exit(kSoon), 0);
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(serving());
    ASSERT_TRUE(first->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(first->wait_exit(kSoon), 0);
    EXPECT_FALSE(alive(pid));
}

// A fake Claude Code launched with computer use on while the driver serves:
// the driver's MCP command in its MCP settings, and the paragraph that names
// the tools in its first message.
TEST_F(ServeComputer, ALaunchWhileTheDriverServesGetsItsTools) {
    const std::filesystem::path folder = tmp.path() / "project";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(PV_FAKE_AGENT_BIN, tmp.path() / "bin" / "claude");
    auto p = start(PV_FAKE_CUA_DRIVER_BIN, {"PYRVANE_TERMINAL=" + std::string(PV_ARG_RECORDER_BIN),
                                            "PV_RECORD_FILE=" + (tmp.path() / "terminal.txt").string()});
    ASSERT_TRUE(prepare(*p, true));
    EXPECT_EQ(next_computer(*p), computer_event("installing"));
    ASSERT_EQ(next_computer(*p), computer_event("ready"));
    driver_pid();

    const json launch = {{"type", "launch"},
                         {"requestId", "L1"},
                         {"kind", "claude"},
                         {"cwd", folder.string()},
                         {"prompt", "tidy the desktop"},
                         {"background", false},
                         {"computer", true}};
    ASSERT_TRUE(p->write(launch.dump() + "\n"));
    auto answer = p->read_line_where(LiveProcess::out, 40s, [](const std::string& l) {
        return testing_support::type_of(l) == "launchResult";
    });
    ASSERT_TRUE(answer.has_value());
    const json r = json::parse(*answer);
    ASSERT_EQ(r["ok"], true) << *answer;
    const std::string session = r["session"].get<std::string>();

    const json info = json::parse(text_of(support() / "pty" / (session + ".json")), nullptr, false);
    ASSERT_TRUE(info.is_object());
    const int child = info["childPid"].get<int>();
    const std::string cmdline = text_of("/proc/" + std::to_string(child) + "/cmdline");
    std::vector<std::string> argv;
    for (std::size_t at = 0, nul; (nul = cmdline.find('\0', at)) != std::string::npos; at = nul + 1)
        argv.push_back(cmdline.substr(at, nul - at));
    auto config = std::find(argv.begin(), argv.end(), "--mcp-config");
    ASSERT_NE(config, argv.end());
    ASSERT_NE(config + 1, argv.end());
    const json settings = json::parse(text_of(*(config + 1)), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << *(config + 1);
    const json& driver = settings["mcpServers"]["cua_driver"];
    ASSERT_TRUE(driver.is_object()) << settings.dump();
    EXPECT_EQ(driver["command"], PV_FAKE_CUA_DRIVER_BIN);
    ASSERT_EQ(driver["args"].size(), 3u);
    EXPECT_EQ(driver["args"][0], "mcp");
    EXPECT_EQ(driver["args"][1], "--socket");
    EXPECT_EQ(std::filesystem::path(driver["args"][2].get<std::string>()).parent_path(),
              tmp.path() / "run" / "pyrvane");
    EXPECT_NE(argv.back().find(
                  "You can also use the apps on this computer through Cua Driver, in the background, "
                  "without taking over the mouse. You have the cua-driver tools for this. Prefer files"),
              std::string::npos)
        << argv.back();

    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    ::kill(-child, SIGKILL);
    if (info.contains("hostPid")) ::kill(info["hostPid"].get<int>(), SIGKILL);
}

}  // namespace
