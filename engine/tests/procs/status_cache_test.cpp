// The per-file status cache: a file is parsed again only when its
// modification time (ms) or its length changed.
#include "procs/status_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::set_modified_ms;
using testing_support::TempDir;

// A reader that counts its calls and says what it was given.
struct CountingReader {
    std::map<std::string, int> calls;
    bool finds_nothing = false;
    procs::StatusReader fn() {
        return [this](const fs::path& p, std::uint64_t ms) -> std::optional<model::SessionStatus> {
            ++calls[p.filename().string()];
            if (finds_nothing) return std::nullopt;
            model::SessionStatus s;
            s.since = ms;
            return s;
        };
    }
};

TEST(StatusCache, ReparsesOnlyAChangedFile) {
    TempDir dir;
    procs::StatusCache cache;
    CountingReader reader;
    const auto t0 = std::chrono::steady_clock::now();
    const fs::path a = dir.write("a.jsonl", "one\n");
    const fs::path b = dir.write("b.jsonl", "one\n");
    set_modified_ms(a, 1'700'000'000'123);
    set_modified_ms(b, 1'700'000'000'000);

    auto first = procs::cached_status(cache, a, reader.fn(), t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->since, 1'700'000'000'123u);  // the reader gets the time in ms
    procs::cached_status(cache, b, reader.fn(), t0);
    EXPECT_EQ(procs::cached_status(cache, a, reader.fn(), t0 + 1s), first);
    EXPECT_EQ(reader.calls["a.jsonl"], 1);

    // Rewritten with the same length and time: still the cached status.
    dir.write("a.jsonl", "two\n");
    set_modified_ms(a, 1'700'000'000'123);
    procs::cached_status(cache, a, reader.fn(), t0 + 2s);
    EXPECT_EQ(reader.calls["a.jsonl"], 1);

    // A new time (1 ms) or a new length makes the next read parse it; b stays.
    set_modified_ms(a, 1'700'000'000'124);
    EXPECT_EQ(procs::cached_status(cache, a, reader.fn(), t0 + 3s)->since, 1'700'000'000'124u);
    EXPECT_EQ(reader.calls["a.jsonl"], 2);
    dir.write("a.jsonl", "two, longer\n");
    set_modified_ms(a, 1'700'000'000'124);
    procs::cached_status(cache, a, reader.fn(), t0 + 4s);
    procs::cached_status(cache, b, reader.fn(), t0 + 4s);
    EXPECT_EQ(reader.calls["a.jsonl"], 3);
    EXPECT_EQ(reader.calls["b.jsonl"], 1);
}

TEST(StatusCache, NothingFoundMissingFilesAndPruning) {
    TempDir dir;
    procs::StatusCache cache;
    CountingReader reader;
    reader.finds_nothing = true;
    const auto t0 = std::chrono::steady_clock::now();
    const fs::path a = dir.write("a.jsonl", "x\n");

    // A reader that found nothing is not asked again until the file changes.
    EXPECT_FALSE(procs::cached_status(cache, a, reader.fn(), t0));
    EXPECT_FALSE(procs::cached_status(cache, a, reader.fn(), t0));
    EXPECT_EQ(reader.calls["a.jsonl"], 1);
    ASSERT_EQ(cache.size(), 1u);

    // A missing file: nothing, the reader not called, the cache untouched.
    EXPECT_FALSE(procs::cached_status(cache, dir.path() / "gone.jsonl", reader.fn(), t0));
    EXPECT_EQ(reader.calls.count("gone.jsonl"), 0u);
    EXPECT_EQ(cache.size(), 1u);

    // Dropped once unused for 600 s; each use counts.
    procs::cached_status(cache, a, reader.fn(), t0 + 100s);
    procs::prune_statuses(cache, t0 + 699s);
    EXPECT_EQ(cache.size(), 1u);
    procs::prune_statuses(cache, t0 + 700s);
    EXPECT_TRUE(cache.empty());
}

}  // namespace
