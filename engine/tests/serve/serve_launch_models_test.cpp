// `pyrvane-engine serve` on a computer that lacks something: no terminal
// program to show a session in, and an agent program that is slow to answer.
// Each test runs serve as the desktop does, in a made-up profile, with a
// PATH of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;  // generous: the suite runs in parallel

struct ServeOnItsOwnPath : ::testing::Test {
    ServeOnItsOwnPath() {
        for (const char* d : {"local", "roaming", "home", "bin", "run", "work"})
            fs::create_directories(tmp.path() / d);
        fs::permissions(tmp.path() / "run", fs::perms::owner_all);
    }

    // serve with PATH = `path`, no terminal named.
    std::unique_ptr<LiveProcess> start(const std::string& path) {
        auto p = std::make_unique<LiveProcess>(
            testing_support::engine_argv({"serve"}),
            std::vector<std::string>{
                "LOCALAPPDATA=" + (tmp.path() / "local").string(),
                "APPDATA=" + (tmp.path() / "roaming").string(),
                "USERPROFILE=" + (tmp.path() / "home").string(), "HOME=" + (tmp.path() / "home").string(),
                "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string(), "PATH=" + path, "PYRVANE_TERMINAL="});
        EXPECT_TRUE(p->started());
        return p;
    }

    fs::path bin() const { return tmp.path() / "bin"; }
    fs::path pty_dir() const { return tmp.path() / "local" / "Vesmark Pyrvane" / "pty"; }

    // The sessions whose host wrote its Session file.
    std::vector<fs::path> sessions() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pty_dir(), ec))
            if (e.path().extension() == ".json") out.push_back(e.path());
        return out;
    }

    // Processes running `program`.
    static std::vector<int> running(const fs::path& program) {
        std::vector<int> out;
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
            if (!ec && exe == program) out.push_back(std::atoi(e.path().filename().c_str()));
        }
        return out;
    }

    ~ServeOnItsOwnPath() override {
        // Whatever a failed test left running in its sessions goes.
        for (const fs::path& s : sessions()) {
            auto j = nlohmann::json::parse(std::ifstream(s), nullptr, false);
            if (!j.is_object()) continue;
            ::kill(-j["childPid"].get<int>(), SIGKILL);
            ::kill(j["hostPid"].get<int>(), SIGKILL);
        }
    }

    testing_support::TempDir tmp;
};

// No terminal program anywhere on the PATH: a launch to be shown in one is
// refused before anything starts, every time, and nothing is left running.
// (Before, the agent was started first and kept running while the launch
// said it failed, so each retry added an agent.)
TEST_F(ServeOnItsOwnPath, AShownLaunchWithoutATerminalStartsNothing) {
    fs::copy_file(PV_FAKE_AGENT_BIN, bin() / "claude");
    auto p = start(bin().string());
    for (const char* id : {"L1", "L2"}) {
        SCOPED_TRACE(id);
        const nlohmann::json launch = {{"type", "launch"},   {"requestId", id},
                                       {"kind", "claude"},   {"cwd", (tmp.path() / "work").string()},
                                       {"prompt", "fix it"}, {"background", false}};
        ASSERT_TRUE(p->write(launch.dump() + "\n"));
        auto line = p->read_line_where(LiveProcess::out, 40s, [&](const std::string& l) {
            return testing_support::type_of(l) == "launchResult" && l.find(id) != std::string::npos;
        });
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(
            nlohmann::json::parse(*line),
            nlohmann::json::parse(R"({"message":"opening a terminal window: no terminal program was found",)"
                                  R"("ok":false,"requestId":")" +
                                  std::string(id) + R"(","type":"launchResult"})"));
        EXPECT_TRUE(sessions().empty());
        EXPECT_TRUE(running(bin() / "claude").empty());
    }
    ASSERT_TRUE(p->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p->wait_exit(kSoon), 0);
    // Each failure is in the engine's log with its cause.
    const std::string log = p->read_rest(LiveProcess::err, kSoon);
    for (const char* id : {"L1", "L2"})
        EXPECT_TRUE(std::regex_search(log, std::regex(std::string("launch ") + id +
                                                      ": failed after \\d+ ms: opening a terminal window: no "
                                                      "terminal program was found\n")))
            << log;
}

// A fixed list is answered at once, however long another kind's program
// takes: a `codex` that answers nothing for 30 s is still running when the
// Claude Code list arrives.
TEST_F(ServeOnItsOwnPath, AFixedModelListDoesNotWaitForASlowAgentProgram) {
    const fs::path marks = tmp.path() / "marks";
    fs::create_directories(marks);
    {
        std::ofstream codex(bin() / "codex");
        codex << "#!/bin/sh\necho $$ > '" << (marks / "codex.tmp").string() << "'\nmv '"
              << (marks / "codex.tmp").string() << "' '" << (marks / "codex").string()
              << "'\nexec sleep 30\n";
    }
    fs::permissions(bin() / "codex", fs::perms::owner_all);
    fs::copy_file(PV_FAKE_AGENT_BIN, bin() / "claude");
    auto p = start(bin().string() + ":/usr/bin:/bin");

    // Codex's own list: its program runs, and hangs.
    ASSERT_TRUE(p->write(R"({"type":"models","requestId":"m-codex","kind":"codex"})"
                         "\n"));
    int codex = 0;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         codex == 0 && std::chrono::steady_clock::now() < until;) {
        std::ifstream in(marks / "codex");
        in >> codex;
        if (codex == 0) std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(codex, 0) << "the slow codex never started";

    ASSERT_TRUE(p->write(R"({"type":"models","requestId":"m-claude","kind":"claude"})"
                         "\n"));
    auto line = p->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
        return testing_support::type_of(l) == "models" && l.find("m-claude") != std::string::npos;
    });
    ASSERT_TRUE(line.has_value());
    // Answered while the slow program still ran: it did not wait for it.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(codex) + "/exe"));
    auto m = nlohmann::json::parse(*line);
    EXPECT_TRUE(m["error"].is_null());
    ASSERT_EQ(m["models"].size(), 4u);
    EXPECT_EQ(m["models"][0]["id"], "fable");

    p->close_input();
    EXPECT_EQ(p->wait_exit(30s), 0);
}

}  // namespace
