// Session files held open by a process: the rollout filter, a real child that
// holds rollouts open, the 15-second reuse of a lookup, a rollout's working
// folder, and the desktop apps' folders.
#include "procs/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "procs/app_paths.h"
#include "support/profile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::set_modified_ms;
using testing_support::TempDir;

TEST(CodexRolloutPath, Filter) {
    struct Row {
        const char* path;
        bool kept;
    };
    const Row kRows[] = {
        {"/data/.codex/sessions/x.jsonl", true},
        {"/home/me/.codex/sessions/2025/01/02/rollout-1.jsonl", true},
        {".codex/sessions/x.jsonl", true},
        {"/home/me/.codex/archived_sessions/rollout-1.jsonl", false},
        {"/home/me/.codex/old/sessions/x.jsonl", false},
        {"/home/me/.codex/sessions/x.json", false},
        {"/home/me/.Codex/sessions/x.jsonl", false},
        {"/home/me/.codex/Sessions/x.jsonl", false},
        {"/home/me/.codex/sessions/x.JSONL", false},
        {"/home/me/.codex/sessions/.jsonl", false},
        {"/home/me/.codex/sessions/x.jsonl (deleted)", false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(procs::is_codex_rollout_path(row.path), row.kept);
    }
}

// A child that holds `files` open (read-only) while it sleeps; killed and
// reaped when the test ends.
class Holder {
public:
    explicit Holder(const std::vector<fs::path>& files) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            for (const auto& p : paths) open(p.c_str(), O_RDONLY);
            const char* argv[] = {"sleep", "30", nullptr};
            execv("/bin/sleep", const_cast<char* const*>(argv));
            _exit(127);
        }
        close(ready[1]);
        // The write end closes at exec: then the child holds its files.
        pollfd p{ready[0], POLLIN, 0};
        char b;
        if (poll(&p, 1, 10'000) > 0) (void)read(ready[0], &b, 1);
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_ = -1;
};

TEST(OpenFiles, RealChildHoldingRollouts) {
    TempDir dir;
    const fs::path older = dir.write(".codex/sessions/2026/03/07/rollout-a.jsonl", "{}\n");
    const fs::path newer = dir.write(".codex/sessions/2026/03/07/rollout-b.jsonl", "{}\n");
    const fs::path other = dir.write(".codex/archived_sessions/rollout-c.jsonl", "{}\n");
    const fs::path doomed = dir.write(".codex/sessions/2026/03/07/rollout-d.jsonl", "{}\n");
    set_modified_ms(older, 1'000'000);
    set_modified_ms(newer, 2'000'000);
    Holder child({newer, older, other, older, doomed});
    ASSERT_GT(child.pid(), 0u);
    fs::remove(doomed);  // a deleted file is no rollout any more

    EXPECT_EQ(procs::open_files(child.pid()), (std::vector<fs::path>{older, newer}));
    EXPECT_TRUE(procs::open_files(static_cast<std::uint32_t>(getpid())).empty());
    EXPECT_TRUE(procs::open_files(0).empty());

    // The process is bound to the newest rollout it holds: exactly, by its
    // descriptors, not by guessing.
    procs::PidFiles cache;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, child.pid(), t0), newer);
    ASSERT_EQ(cache.count(child.pid()), 1u);
    EXPECT_EQ(cache.at(child.pid()).path, newer);

    // Equal times: the later path wins.
    set_modified_ms(older, 2'000'000);
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, child.pid(), t0 + 15s), newer);
    set_modified_ms(older, 3'000'000);
    // Looked up 14 s after the last lookup: the stored result, no new lookup.
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, child.pid(), t0 + 29s), newer);
    // 15 s after it: looked up again.
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, child.pid(), t0 + 30s), older);
}

TEST(OpenFiles, LookupReuseAndMuse) {
    procs::PidFiles cache;
    const auto t0 = std::chrono::steady_clock::now();
    // A process that does not run: nothing, remembered for 15 s.
    const fs::path kept = "/kept/.codex/sessions/x.jsonl";
    cache[999'999'999] = procs::PidFile{t0, kept};
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, 999'999'999, t0 + 10s), kept);
    EXPECT_EQ(procs::codex_rollout_for_pid(cache, 999'999'999, t0 + 15s), std::nullopt);
    EXPECT_EQ(cache.at(999'999'999).at, t0 + 15s);
    EXPECT_FALSE(cache.at(999'999'999).path);

    procs::PidFiles muse;
    muse[42] = procs::PidFile{t0, kept};
    EXPECT_EQ(procs::muse_session_for_pid(muse, 42, t0 + 14s), kept);
    EXPECT_EQ(procs::muse_session_for_pid(muse, 42, t0 + 15s), std::nullopt);
    EXPECT_EQ(procs::muse_session_for_pid(muse, 7, t0), std::nullopt);
    EXPECT_EQ(muse.size(), 2u);
}

TEST(CodexRolloutCwd, FirstLineOnly) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> cwd;
    };
    const Row kRows[] = {
        {"cwd-1",
         R"({"type":"session_meta","payload":{"id":"s","cwd":"/w/a"}})"
         "\n{}\n",
         "/w/a"},
        {"cwd-2 no line feed", R"({"payload":{"cwd":""}})", ""},
        {"cwd-3 crlf", "{\"payload\":{\"cwd\":\"/w\"}}\r\n", "/w"},
        {"cwd-4 second line",
         "{}\n"
         R"({"payload":{"cwd":"/w"}})"
         "\n",
         std::nullopt},
        {"cwd-5 not text", R"({"payload":{"cwd":5}})", std::nullopt},
        {"cwd-6 not utf8", "{\"payload\":{\"cwd\":\"\xFF\"}}\n", std::nullopt},
        {"cwd-7 torn", R"({"payload":{"cwd":"/w")", std::nullopt},
        {"cwd-8 empty", "", std::nullopt},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::codex_rollout_cwd(dir.write(std::string(row.name) + ".jsonl", row.text)), row.cwd);
    }
    EXPECT_FALSE(procs::codex_rollout_cwd(dir.path() / "missing.jsonl"));
}

TEST(AppPaths, BundleFoldersBelowHome) {
    testing_support::FakeProfile profile;
    // None of the folders exists here.
    EXPECT_FALSE(procs::mac_app_paths("Codex app"));
    EXPECT_FALSE(procs::app_bundle_host("Codex app"));

    fs::create_directories(profile.home() / "Applications/Claude.app");
    fs::create_directories(profile.home() / "Applications/ChatGPT Codex.app");
    EXPECT_EQ(procs::mac_app_paths("Claude Desktop"), profile.home() / "Applications/Claude.app");
    EXPECT_EQ(procs::mac_app_paths("Cowork"), profile.home() / "Applications/Claude.app");
    EXPECT_EQ(procs::mac_app_paths("Codex app"), profile.home() / "Applications/ChatGPT Codex.app");
    EXPECT_FALSE(procs::mac_app_paths("Claude"));

    auto host = procs::app_bundle_host("Cowork");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->app, "Claude");
    EXPECT_EQ(host->bundle_path, (profile.home() / "Applications/Claude.app").string());
    EXPECT_EQ(host->pid, 0u);
    EXPECT_FALSE(host->canvas);
}

}  // namespace
