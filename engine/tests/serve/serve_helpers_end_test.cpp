// Helpers do not outlive `pyrvane-engine serve`: a fake `codex` on PATH that
// never answers `--help` (the launch code's prewarm asks it at start) and
// starts a child of its own is left running by none of the ways serve ends:
// the shutdown line, the end of its input, SIGTERM, SIGINT, and SIGKILL, when
// the helper's watcher ends its group.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

// Writes its own pid and its child's to $PV_FAKE_PIDS on --help, then waits
// for ever; any other question is answered at once.
constexpr const char* kFakeCodex =
    "#!/bin/sh\n"
    "if [ \"$1\" = --help ]; then\n"
    "  sleep 600 &\n"
    "  echo \"$$ $!\" > \"$PV_FAKE_PIDS.tmp\" && mv \"$PV_FAKE_PIDS.tmp\" \"$PV_FAKE_PIDS\"\n"
    "  wait\n"
    "fi\n";

// Gone, or a zombie no one collects.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

template <class Pred>
bool wait_for(Pred done, std::chrono::milliseconds within) {
    for (const auto until = std::chrono::steady_clock::now() + within; !done();) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

enum class End { shutdown_line, end_of_input, sigterm, sigint, sigkill };

class ServeHelpersEnd : public ::testing::TestWithParam<End> {};

TEST_P(ServeHelpersEnd, NoHelperIsLeft) {
    testing_support::TempDir tmp;
    for (const char* d : {"local", "home", "roaming", "run", "bin"}) fs::create_directories(tmp.path() / d);
    fs::permissions(tmp.path() / "run", fs::perms::owner_all);
    const fs::path codex = tmp.path() / "bin" / "codex";
    std::ofstream(codex) << kFakeCodex;
    fs::permissions(codex, fs::perms::owner_all);
    const fs::path pids = tmp.path() / "pids";

    const char* path = std::getenv("PATH");
    LiveProcess serve(
        testing_support::engine_argv({"serve"}),
        {"LOCALAPPDATA=" + (tmp.path() / "local").string(), "APPDATA=" + (tmp.path() / "roaming").string(),
         "USERPROFILE=" + (tmp.path() / "home").string(), "XDG_RUNTIME_DIR=" + (tmp.path() / "run").string(),
         "PATH=" + (tmp.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
         "PV_FAKE_PIDS=" + pids.string()});
    ASSERT_TRUE(serve.started());
    ASSERT_EQ(testing_support::type_of(serve.read_line(LiveProcess::out, kSoon).value_or("")), "hello");
    ASSERT_TRUE(wait_for([&] { return fs::exists(pids); }, kSoon)) << "the prewarm never asked codex";
    pid_t helper = 0, child = 0;
    std::istringstream(std::string((std::istreambuf_iterator<char>(std::ifstream(pids).rdbuf())),
                                   std::istreambuf_iterator<char>())) >>
        helper >> child;
    ASSERT_GT(helper, 0);
    ASSERT_GT(child, 0);
    ASSERT_FALSE(ended(helper));

    switch (GetParam()) {
        case End::shutdown_line: ASSERT_TRUE(serve.write("{\"type\":\"shutdown\"}\n")); break;
        case End::end_of_input: serve.close_input(); break;
        case End::sigterm: ::kill(serve.pid(), SIGTERM); break;
        case End::sigint: ::kill(serve.pid(), SIGINT); break;
        case End::sigkill: ::kill(serve.pid(), SIGKILL); break;
    }
    ASSERT_TRUE(serve.wait_exit(kSoon).has_value() || serve.term_signal() != 0);
    // Ended at once; the wait only allows for a busy machine.
    EXPECT_TRUE(wait_for([&] { return ended(helper) && ended(child); }, 10s))
        << "left running: " << (ended(helper) ? "" : "the helper ") << (ended(child) ? "" : "its child");
}

INSTANTIATE_TEST_SUITE_P(Ways, ServeHelpersEnd,
                         ::testing::Values(End::shutdown_line, End::end_of_input, End::sigterm, End::sigint,
                                           End::sigkill),
                         [](const auto& info) {
                             switch (info.param) {
                                 case End::shutdown_line: return "ShutdownLine";
                                 case End::end_of_input: return "EndOfInput";
                                 case End::sigterm: return "Sigterm";
                                 case End::sigint: return "Sigint";
                                 case End::sigkill: return "Sigkill";
                             }
                             return "";
                         });

}  // namespace
