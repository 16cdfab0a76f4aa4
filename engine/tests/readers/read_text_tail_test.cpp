// The bounded reader: the window at the start or the end of a file, the cut
// first line of a tail, U+FFFD for bad bytes, and nothing for what cannot be read.
#include "readers/read_text_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct Row {
    const char* name;
    std::string bytes;  // the file
    bool tail;
    std::uint64_t limit;
    std::string expected;
};

TEST(ReadTextTail, Windows) {
    const std::string r = "\xEF\xBF\xBD";
    static const Row rows[] = {
        // A file not longer than the limit is read from its start, even as a tail.
        {"tail-1.1 exactly the limit", "abcdefghi\n", true, 10, "abcdefghi\n"},
        {"tail-1.2 shorter than the limit", "ab\ncd", true, 10, "ab\ncd"},
        {"tail-1.3 empty file", "", true, 10, ""},
        // One byte longer: the window's cut first line is dropped.
        {"tail-2.1 eleven bytes", "ab\ncdefghi\n", true, 10, "cdefghi\n"},
        {"tail-2.2 window starts with a line feed", "abcd\nefg", true, 4, "efg"},
        {"tail-2.3 no line feed in the window", "0123456789abc", true, 5, "89abc"},
        {"tail-2.4 only line feed is the last byte", "xxxxxxx\n", true, 4, ""},
        {"tail-2.5 several lines kept whole", "l1\nl2\nl3\nl4\n", true, 7, "l3\nl4\n"},
        {"tail-2.6 limit zero", "abc", true, 0, ""},
        // From the start: at most the limit, nothing dropped.
        {"head-1.1 cut at the limit", "ab\ncdef", false, 4, "ab\nc"},
        {"head-1.2 whole file", "ab\ncdef", false, 100, "ab\ncdef"},
        // Bad bytes become U+FFFD; a character cut by the tail window too.
        {"utf8-1.1 stray byte", "a\xFFz", false, 100, "a" + r + "z"},
        {"utf8-1.2 cut at the head limit", "ab\xE2\x80\xA6", false, 4, "ab" + r},
        {"utf8-1.3 cut by the tail window", "x\xE2\x80\xA6yz", true, 4, r + r + "yz"},
    };
    TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = dir.write("f" + std::to_string(n++), row.bytes);
        EXPECT_EQ(readers::read_text_tail(file, row.tail, row.limit),
                  std::optional<std::string>(row.expected));
    }
}

TEST(ReadTextTail, UnreadableGivesNothing) {
    TempDir dir;
    EXPECT_EQ(readers::read_text_tail(dir.path() / "missing.jsonl", true, 100), std::nullopt);
    EXPECT_EQ(readers::read_text_tail(dir.path(), false, 100), std::nullopt);  // a folder
    // A named pipe nobody writes to: refused at once instead of blocking the scan.
    const auto fifo = dir.path() / "pipe.jsonl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readers::read_text_tail(fifo, true, 100), std::nullopt);
    EXPECT_EQ(readers::read_text_tail("/dev/zero", false, 100), std::nullopt);
}

}  // namespace
