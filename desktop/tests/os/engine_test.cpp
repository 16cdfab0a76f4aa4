/*
 * Tests Engine, which launches an engine program as a child process through an
 * environment-variable path, logs its stderr, and exchanges lines with it. The fixture sends the
 * data folder into a temporary directory and installs a shell-script engine that records its
 * arguments, terminal variable, log line and every input line. Each test starts engines and checks
 * what the script wrote: trimming of the terminal value, path errors, rotation of the log file,
 * stopping a cooperative or a stubborn child, and restarts. A restart must keep earlier copies of
 * the engine input pointed at the new process.
 */
#include "os/engine/engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/command_line.h"
#include "common/json/reader.h"
#include "support/programs.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

// A fake serving engine: records its arguments, its PYRVANE_TERMINAL and
// every input line (with its pid), greets with protocol 3 and ends at the
// shutdown line.
std::string recording_engine(const std::filesystem::path& dir) {
    // The script writes argv to "argv.<pid>", the terminal variable (or "<unset>") to "term", and
    // "log of <pid>" to stderr. It then greets with protocol 3 and appends "<pid> <line>" to
    // "input" for each line until it reads the shutdown line.
    std::string d = dir.string();
    return "echo \"$@\" > '" + d +
           "/argv.'$$\n"
           "printf '%s' \"${PYRVANE_TERMINAL-<unset>}\" > '" +
           d +
           "/term'\n"
           "echo \"log of $$\" >&2\n"
           "echo '{\"type\":\"hello\",\"protocol\":3,\"version\":\"fake\"}'\n"
           "while IFS= read -r line; do\n"
           "  echo \"$$ $line\" >> '" +
           d +
           "/input'\n"
           "  [ \"$line\" = '{\"type\":\"shutdown\"}' ] && exit 0\n"
           "done\n";
}

// Points the engine and the local product folder into a fresh folder.
class EngineTest : public ::testing::Test {
protected:
    // The data folder is resolved under the temporary directory, so log files land where logs()
    // looks. LOCALAPPDATA is removed so it cannot move them elsewhere.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
        use_engine(recording_engine(dir.path));
    }
    void TearDown() override {
        ::unsetenv("PYRVANE_ENGINE");
        ::unsetenv("XDG_DATA_HOME");
    }
    // Every call writes a new numbered script, so a replacement never overwrites the file a
    // running engine was started from.
    void use_engine(const std::string& body) {
        auto path = write_script(dir.path / ("engine" + std::to_string(scripts++)), body);
        ::setenv("PYRVANE_ENGINE", path.c_str(), 1);
    }
    std::filesystem::path logs() const { return dir.path / "data" / "Vesmark Pyrvane" / "logs"; }
    // Any JSON value counts. These tests only need to know that the engine's first line has
    // arrived.
    static bool is_hello(const std::optional<os::EngineMessage>& m) {
        return m && std::holds_alternative<pv::json::Value>(*m);
    }

    TempDir dir;
    int scripts = 0;
};

TEST_F(EngineTest, RunsServeWithTheTrimmedTerminal) {
    struct Case {
        const char* terminal;
        const char* seen;
    };
    const Case cases[] = {
        {"  wt  ", "wt"}, {"   ", "<unset>"}, {"", "<unset>"}, {"\tkitty -e\n", "kitty -e"}};
    for (const auto& c : cases) {
        auto engine = os::Engine::start(c.terminal);
        ASSERT_TRUE(engine.ok()) << engine.error().full_text();
        ASSERT_TRUE(is_hello((*engine)->receive_for(std::chrono::seconds(30))));
        EXPECT_EQ(read_file(dir.path / "term"), c.seen);
        // echo prints its arguments and a newline, so "serve\n" means the engine got exactly one
        // argument, serve.
        EXPECT_EQ(read_file(dir.path / ("argv." + std::to_string((*engine)->pid()))), "serve\n");
    }
}

TEST_F(EngineTest, EnginePathErrors) {
    const std::string folder = dir.path.string();
    struct Case {
        const char* value;  // null: unset
        std::string message;
    };
    const Case cases[] = {
        {folder.c_str(), "PYRVANE_ENGINE does not point to a file: " + folder},
        {"", "PYRVANE_ENGINE does not point to a file: "},
        {"/nonexistent/engine", "PYRVANE_ENGINE does not point to a file: /nonexistent/engine"},
        // The test program has no engine beside it.
        {nullptr, "pyrvane-engine sidecar is missing; run scripts/build-app.sh or set PYRVANE_ENGINE"},
    };
    for (const auto& c : cases) {
        if (c.value != nullptr) {
            ::setenv("PYRVANE_ENGINE", c.value, 1);
        } else {
            ::unsetenv("PYRVANE_ENGINE");
        }
        auto engine = os::Engine::start("");
        ASSERT_FALSE(engine.ok());
        // Start wraps every path problem in the same top-level message and puts the specific
        // reason in a single cause.
        EXPECT_EQ(engine.error().message, "starting Pyrvane's engine");
        ASSERT_EQ(engine.error().causes.size(), 1u);
        EXPECT_EQ(engine.error().causes[0], c.message);
    }
}

TEST_F(EngineTest, LogRotatesOverThreeStarts) {
    std::vector<pid_t> pids;
    for (int start = 0; start < 3; ++start) {
        auto engine = os::Engine::start("");
        ASSERT_TRUE(engine.ok());
        ASSERT_TRUE(is_hello((*engine)->receive_for(std::chrono::seconds(30))));
        pids.push_back((*engine)->pid());
        // Each start moves the previous engine.log to engine-previous.log, and the new child's
        // stderr goes into a fresh engine.log, so only one earlier run is kept.
        EXPECT_EQ(read_file(logs() / "engine.log"), "log of " + std::to_string(pids.back()) + "\n");
        if (start == 0) {
            EXPECT_FALSE(std::filesystem::exists(logs() / "engine-previous.log"));
        }
        if (start > 0) {
            EXPECT_EQ(read_file(logs() / "engine-previous.log"),
                      "log of " + std::to_string(pids[start - 1]) + "\n");
        }
    }
}

TEST_F(EngineTest, StopSendsTheShutdownLineAndKillsAnEngineThatIgnoresIt) {
    // Starts the engine, waits for its hello and stops it: its pid and how
    // long the stop took.
    auto start_and_stop = [] {
        auto engine = os::Engine::start("");
        EXPECT_TRUE(engine.ok());
        if (!engine.ok()) return std::pair<pid_t, std::chrono::steady_clock::duration>{0, {}};
        EXPECT_TRUE(is_hello((*engine)->receive_for(std::chrono::seconds(30))));
        const pid_t pid = (*engine)->pid();
        const auto before = std::chrono::steady_clock::now();
        (*engine)->stop();
        return std::pair{pid, std::chrono::steady_clock::now() - before};
    };
    {
        auto [pid, took] = start_and_stop();
        // The recording engine exits when it reads the shutdown line, so stop returns before the
        // grace period is over.
        EXPECT_LT(took, os::kStopGrace);
        EXPECT_EQ(read_file(dir.path / "input"), std::to_string(pid) + " {\"type\":\"shutdown\"}\n");
    }
    // This engine ignores TERM and INT and never reads its input, so stop must wait out the whole
    // grace period and then make sure the process is gone.
    use_engine("trap '' TERM INT\necho '{\"type\":\"hello\",\"protocol\":3}'\nwhile :; do sleep 1; done\n");
    auto [pid, took] = start_and_stop();
    EXPECT_GE(took, os::kStopGrace);
    EXPECT_FALSE(app::process_running(static_cast<std::uint32_t>(pid)));
}

TEST_F(EngineTest, RestartKeepsSharedInputAndAFailedOneKeepsTheStoppedProcess) {
    auto started = os::Engine::start("");
    ASSERT_TRUE(started.ok());
    auto& engine = *started;
    ASSERT_TRUE(is_hello(engine->receive_for(std::chrono::seconds(30))));
    // A copy taken before the restart. It shares the input slot and handshake, which the restart
    // fills in again for the new process.
    auto old_copy = engine->input();
    pid_t first = engine->pid();

    ASSERT_TRUE(engine->restart().ok());
    pid_t second = engine->pid();
    EXPECT_NE(first, second);
    ASSERT_TRUE(is_hello(engine->receive_for(std::chrono::seconds(30))));
    // The old copy's shared handshake turns ready only after the new engine's hello has been read,
    // so the sends below go to the new process.
    ASSERT_TRUE(wait_until([&] { return old_copy.handshake->ready(); }));
    ASSERT_TRUE(os::write_line(old_copy, *pv::json::parse(R"({"type":"ping"})")).ok());
    std::atomic<std::uint64_t> generation{1};
    // A matching generation of 1 and no session write the phone.stop and bare session lines, and
    // *sent is true.
    auto sent = os::send_account_session(old_copy, 1, generation, std::nullopt);
    ASSERT_TRUE(sent.ok()) << sent.error().full_text();
    EXPECT_TRUE(*sent);
    // The first engine's only input is the shutdown line from the restart. Every later line comes
    // from the second pid, which proves the old copy writes to the new pipe.
    std::string expected = std::to_string(first) + " {\"type\":\"shutdown\"}\n" + std::to_string(second) +
                           " {\"type\":\"ping\"}\n" + std::to_string(second) +
                           " {\"type\":\"phone.stop\"}\n" + std::to_string(second) +
                           " {\"type\":\"vesmark.session\"}\n";
    ASSERT_TRUE(wait_until([&] { return read_file(dir.path / "input") == expected; }))
        << read_file(dir.path / "input");

    ::setenv("PYRVANE_ENGINE", (dir.path / "gone").c_str(), 1);
    // A failed restart returns the path error itself, not wrapped in the start message. The
    // running engine has already been stopped, and its pid stays.
    auto failed = engine->restart();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message,
              "PYRVANE_ENGINE does not point to a file: " + (dir.path / "gone").string());
    EXPECT_EQ(engine->pid(), second);
    // The old channel stays: it reports the stopped engine's end.
    auto end = engine->receive_for(std::chrono::seconds(30));
    ASSERT_TRUE(end && std::holds_alternative<pv::Error>(*end));
    EXPECT_EQ(std::get<pv::Error>(*end).message, "engine disconnected; close and reopen Pyrvane");
}

}  // namespace
