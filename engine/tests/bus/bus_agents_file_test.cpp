// The bus agents list lifecycle: what is kept, what is handed back, and that
// concurrent writers (threads and processes) never lose an entry.
#include "bus/bus_agents_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/whole_file.h"
#include "model/bus_agents.h"

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    // A failed stat gives 0, so a missing path fails the mode checks instead of aborting the test.
    if (stat(p.c_str(), &st) != 0) return 0;
    // Masking with 07777 drops the file-type bits, so the result compares directly with 0700 or
    // 0600.
    return st.st_mode & 07777;
}

constexpr std::uint64_t kNow = 1'767'225'600'000;  // ms
constexpr std::uint64_t kDay = bus::kAgentEntryLifetimeMs;

// A fixed clock makes every entry age exact.
bus::MillisClock at(std::uint64_t ms) {
    return [ms] { return ms; };
}

TEST(BusAgentsFile, Lifecycle) {
    struct Row {
        const char* name;
        const char* before;  // agents.json before, or nullptr for none
        std::vector<std::string> handed_back;
        std::string after;
    };
    // `d` is exactly one lifetime old, `d1` one millisecond younger, and `later` lies in the
    // future; the ages row mixes them and includes "young" twice.
    const std::string d = std::to_string(kNow - kDay);
    const std::string d1 = std::to_string(kNow - kDay + 1);
    const std::string later = std::to_string(kNow + 5000);
    const std::string now = std::to_string(kNow);
    const std::string before_age = "[[\"old\"," + d + "],[\"young\"," + d1 + "],[\"me\"," + d1 +
                                   "],[\"future\"," + later + "],[\"young\"," + now + "]]";
    const Row kRows[] = {
        {"bus-3.1 no file yet", nullptr, {}, "[[\"me\"," + now + "]]"},
        // Exactly 24 h old is dropped, a millisecond younger kept; a time in the
        // future has age 0. The caller's own entries are kept but not handed back.
        {"bus-3.2 ages",
         before_age.c_str(),
         {"young", "future", "young"},
         "[[\"young\"," + d1 + "],[\"me\"," + d1 + "],[\"future\"," + later + "],[\"young\"," + now +
             "],[\"me\"," + now + "]]"},
        {"bus-3.3 a time given as a string breaks the list",
         R"([["a",1767225600000],["b","1"]])",
         {},
         "[[\"me\"," + now + "]]"},
        {"bus-3.4 not JSON", "[[\"a\",1767225600000]", {}, "[[\"me\"," + now + "]]"},
        {"bus-3.5 empty file", "", {}, "[[\"me\"," + now + "]]"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::path dir = tmp.path() / "bus";
        // Rows with no earlier file leave the folder absent, so write_agents_file must create it.
        if (row.before) {
            fs::create_directory(dir);
            std::ofstream(dir / "agents.json") << row.before;
        }
        // Each row runs in its own temporary folder, so no row sees another row's file.
        auto got = bus::write_agents_file(dir, "me", at(kNow));
        ASSERT_TRUE(got.ok()) << got.error().full_text();
        EXPECT_EQ(*got, row.handed_back);
        EXPECT_EQ(pv::read_whole_file(dir / "agents.json").value(), row.after);
    }
}

TEST(BusAgentsFile, PrivateFolderAndFile) {
    TempDir tmp;
    fs::path dir = tmp.path() / "support" / "bus";
    ASSERT_TRUE(bus::write_agents_file(dir, "a", at(1)).ok());
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "agents.json"), 0600u);
    auto second = bus::write_agents_file(dir, "b", at(2));
    ASSERT_TRUE(second.ok());
    // The second writer gets the first writer's entry back, but not its own.
    EXPECT_EQ(*second, std::vector<std::string>{"a"});
}

// A clock before 1970 reads 0, and entries of any later time count as age 0.
TEST(BusAgentsFile, ClockAtZero) {
    TempDir tmp;
    std::ofstream(tmp.path() / "agents.json") << "[[\"a\",1767225600000]]";
    // At clock 0 the entry's later time counts as age 0, so it is kept and handed back.
    auto got = bus::write_agents_file(tmp.path(), "me", at(0));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::vector<std::string>{"a"});
}

// Every writer's entry survives: the read-change-write never interleaves,
// neither between threads nor between processes.
TEST(BusAgentsFile, ConcurrentWritersLoseNothing) {
    TempDir tmp;
    // 3 processes × 4 threads × 15 writes = 180 distinct names, all expected in the final list.
    constexpr int kProcesses = 3, kThreads = 4, kWrites = 15;
    auto run_threads = [&](int who) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kWrites; ++i) {
                    // Process, thread and write index make each name unique, so the final count
                    // detects any lost entry.
                    std::string name =
                        "p" + std::to_string(who) + "-t" + std::to_string(t) + "-" + std::to_string(i);
                    // std::abort rather than an assertion makes a failure in a forked child show
                    // up as an abnormal exit in the parent's check.
                    if (!bus::write_agents_file(tmp.path(), name, at(kNow)).ok()) std::abort();
                }
            });
        for (auto& th : threads) th.join();
    };
    std::vector<pid_t> children;
    // Counting starts at 1 because the parent itself runs as writer 0.
    for (int p = 1; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            run_threads(p);
            // _exit ends the child without running exit handlers or the test framework's teardown
            // in the forked copy.
            _exit(0);
        }
        children.push_back(pid);
    }
    run_threads(0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto list = model::bus_agents_from_text(pv::read_whole_file(tmp.path() / "agents.json").value());
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), static_cast<std::size_t>(kProcesses * kThreads * kWrites));
}

}  // namespace
