// Finding a Codex process's rollout: the day folders listed around its start,
// the folder comparison, and the choice by cutoff, folder, time and path.
#include "procs/codex_rollouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/forward_slashes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::set_modified_ms;
using testing_support::TempDir;

constexpr std::uint64_t kDay = 86'400;
constexpr std::uint64_t k2026_03_07 = 1'772'841'600;  // 2026-03-07T00:00:00Z

std::string header(const std::string& cwd_json) {
    return R"({"type":"session_meta","payload":{"id":"s","cwd":)" + cwd_json + "}}\n";
}

// Paths relative to the root, for readable comparisons.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.lexically_relative(root).string());
    return out;
}

TEST(CodexRolloutFiles, DaysAroundTheStart) {
    TempDir dir;
    const fs::path& root = dir.path();
    for (const char* name :
         {"2026/03/04/too-early.jsonl", "2026/03/05/before.jsonl", "2026/03/06/b.jsonl", "2026/03/06/a.jsonl",
          "2026/03/06/upper.JSONL", "2026/03/06/notes.txt", "2026/03/09/today.jsonl",
          "2026/03/10/tomorrow.jsonl", "2026/03/11/late.jsonl"}) {
        dir.write(name, "{}\n");
    }
    fs::create_directories(root / "2026/03/06/folder.jsonl");

    // Started 2026-03-06 12:00 UTC, now 2026-03-09 08:00 UTC: from the 5th to
    // the 10th, the 10th although noon of the 10th lies past now + 24 h.
    const auto files =
        procs::codex_rollout_files(root, k2026_03_07 - kDay / 2, k2026_03_07 + 2 * kDay + 8 * 3600);
    EXPECT_EQ(relative(files, root),
              (std::vector<std::string>{"2026/03/05/before.jsonl", "2026/03/06/a.jsonl", "2026/03/06/b.jsonl",
                                        "2026/03/06/folder.jsonl", "2026/03/09/today.jsonl",
                                        "2026/03/10/tomorrow.jsonl"}));

    // A start of 0 walks from 1970-01-01 on.
    dir.write("1970/01/01/epoch.jsonl", "{}\n");
    EXPECT_EQ(relative(procs::codex_rollout_files(root, 0, 5 * kDay), root),
              (std::vector<std::string>{"1970/01/01/epoch.jsonl"}));

    // A root that does not exist lists nothing.
    EXPECT_TRUE(procs::codex_rollout_files(root / "missing", k2026_03_07, k2026_03_07).empty());
}

TEST(SameFolder, Table) {
    const struct {
        const char* name;
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        {"same-1.1 backslashes and a trailing one", "C:\\work\\app\\", "C:/work/app", true},
        {"same-1.2 case counts", "c:\\work\\app", "C:\\work\\app", false},
        {"same-1.3 trailing slashes", "/home/u/app//", "/home/u/app", true},
        {"same-1.4 no other normalising", "/home/u/./app", "/home/u/app", false},
        {"same-1.5 different folders", "/home/u/app", "/home/u/ap", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::same_folder(row.a, row.b), row.same);
    }
    EXPECT_EQ(platform::forward_slashes("C:\\a\\b\\/"), "C:/a/b");
    EXPECT_EQ(platform::forward_slashes("///"), "");
    EXPECT_EQ(platform::forward_slashes(""), "");
}

TEST(NewestCodexRollout, Choice) {
    TempDir dir;
    const std::uint64_t start = k2026_03_07;           // the process's start, seconds
    const std::uint64_t cutoff = (start - 60) * 1000;  // what the scanner passes
    const auto at_cutoff = dir.write("d/1-at-cutoff.jsonl", header("\"/work/app/\""));
    const auto too_old = dir.write("d/2-too-old.jsonl", header("\"/work/app\""));
    const auto other = dir.write("d/3-other-folder.jsonl", header("\"/work/other\""));
    const auto no_header = dir.write("d/4-no-header.jsonl", "{\"type\":\"event_msg\"}\n");
    set_modified_ms(at_cutoff, cutoff);
    set_modified_ms(too_old, cutoff - 1);
    set_modified_ms(other, cutoff + 50'000);
    set_modified_ms(no_header, cutoff + 50'000);
    const fs::path cwd = "/work/app";

    auto got = procs::newest_codex_rollout({too_old, at_cutoff, other, no_header, dir.path() / "gone.jsonl"},
                                           {}, cutoff, cwd);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, at_cutoff);
    EXPECT_EQ(got->second, cutoff);

    // The newer of two, and on equal times the later (greater) path.
    const auto newer = dir.write("d/5-newer.jsonl", header("\"/work/app\""));
    const auto twin_a = dir.write("d/6-a.jsonl", header("\"/work/app\""));
    const auto twin_b = dir.write("d/6-b.jsonl", header("\"/work/app\""));
    set_modified_ms(newer, cutoff + 1000);
    set_modified_ms(twin_a, cutoff + 2000);
    set_modified_ms(twin_b, cutoff + 2000);
    got = procs::newest_codex_rollout({at_cutoff, newer}, {}, cutoff, cwd);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, newer);
    got = procs::newest_codex_rollout({at_cutoff, twin_a, twin_b, newer}, {}, cutoff, cwd);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, twin_b);

    // A taken rollout is left to its process; paths compare by components.
    got = procs::newest_codex_rollout({twin_a, twin_b}, {dir.path() / "d//6-b.jsonl"}, cutoff, cwd);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, twin_a);

    EXPECT_EQ(procs::newest_codex_rollout({too_old, other, no_header}, {}, cutoff, cwd), std::nullopt);
    EXPECT_EQ(procs::newest_codex_rollout({}, {}, 0, cwd), std::nullopt);
}

}  // namespace
