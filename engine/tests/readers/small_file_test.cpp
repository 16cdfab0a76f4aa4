// Bounded reads of other programs' files: whole small texts and first lines.
#include "readers/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(ReadSmallText, WholeWellFormedRegularFilesOnly) {
    TempDir dir;
    EXPECT_EQ(readers::read_small_text(dir.write("a.json", "{\"pid\":1}"), 9), "{\"pid\":1}");
    EXPECT_EQ(readers::read_small_text(dir.write("e.json", ""), 9), "");
    EXPECT_FALSE(readers::read_small_text(dir.write("big.json", "{\"pid\":12}"), 9));
    EXPECT_FALSE(readers::read_small_text(dir.write("bad.json", "\"\xFF\""), 9));
    EXPECT_FALSE(readers::read_small_text(dir.path() / "missing.json", 9));
    EXPECT_FALSE(readers::read_small_text(dir.path(), 9));
    // A named pipe nobody writes would block a plain read.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
    EXPECT_FALSE(readers::read_small_text(dir.path() / "pipe.json", 9));
}

std::vector<std::string> all_lines(const fs::path& file, std::uint64_t budget) {
    readers::LineReader r(file, budget);
    std::vector<std::string> out;
    while (auto line = r.next()) out.push_back(*line);
    return out;
}

TEST(LineReader, LinesEndsAndBudget) {
    TempDir dir;
    using Lines = std::vector<std::string>;
    const fs::path f = dir.write("t.jsonl", "a\r\nb\n\nlast");
    EXPECT_EQ(all_lines(f, 1000), (Lines{"a", "b", "", "last"}));
    EXPECT_EQ(all_lines(dir.write("lf.jsonl", "a\n"), 1000), (Lines{"a"}));
    EXPECT_EQ(all_lines(dir.write("none.jsonl", ""), 1000), Lines{});
    // A line cut by the budget is no line; lines before it are whole.
    EXPECT_EQ(all_lines(f, 6), (Lines{"a", "b", ""}));
    EXPECT_EQ(all_lines(f, 5), (Lines{"a", "b"}));
    EXPECT_EQ(all_lines(f, 4), (Lines{"a"}));
    // Long lines cross the 8 KiB buffer.
    const std::string long_line(20'000, 'x');
    EXPECT_EQ(all_lines(dir.write("long.jsonl", long_line + "\n" + long_line), 100'000),
              (Lines{long_line, long_line}));
    EXPECT_EQ(all_lines(dir.path() / "missing.jsonl", 100), Lines{});
    EXPECT_FALSE(readers::LineReader(dir.path(), 100).is_open());
}

}  // namespace
