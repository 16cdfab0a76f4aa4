// ask-pyrvane.json at start-up: damaged content kept aside byte for byte and
// reported, the readable conversations kept; filing into the list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/assistant/saved.h"
#include "common/whole_file.h"
#include "support/temp_dir.h"

namespace {

// The load time in milliseconds with a fraction; the kept copy is named from its whole
// milliseconds, 1700000000123.
constexpr double kNow = 1'700'000'000'123.0;

// kGood is one valid conversation with no turns.
const char* kGood = R"({"id":"c1","title":"T","updated":"2026-01-31T09:05:00Z","turns":[]})";

// write stores the bytes as given, so the byte-for-byte checks compare like with like.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AskSaved, LoadingKeepsDamagedFilesAside) {
    struct Row {
        const char* name;
        std::string content;
        std::size_t kept;
        const char* line;  // the start of the one standard-error line, or none
    };
    // Content that doesn't parse as a list keeps nothing and gives two lines. A list keeps its
    // valid entries and gives one line that counts the bad ones. An empty list is not damage: it
    // gives no line and no copy.
    const Row rows[] = {
        {"empty file", "", 0, "Pyrvane: Ask Pyrvane's saved conversations couldn't be read: "},
        {"white space only", "  \n", 0, "Pyrvane: Ask Pyrvane's saved conversations couldn't be read: "},
        {"not a list", "{}", 0, "Pyrvane: Ask Pyrvane's saved conversations couldn't be read: "},
        {"empty list", "[]", 0, nullptr},
        {"three good and a number", std::string("[") + kGood + "," + kGood + ",7," + kGood + "]", 3,
         "Pyrvane: 1 saved conversation(s) couldn't be read; the file is kept as "},
        {"a wrong type drops only its conversation", std::string("[") + kGood + R"(,{"id":"c2","title":5}])",
         1, "Pyrvane: 1 saved conversation(s) couldn't be read; the file is kept as "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        desktop_test::TempDir dir;
        const auto path = dir.path / "ask-pyrvane.json";
        write(path, row.content);
        auto loaded = assistant::read_conversations(path, kNow);
        EXPECT_EQ(loaded.conversations.size(), row.kept);
        // The copy sits beside the file, named from kNow.
        const auto copy = dir.path / "ask-pyrvane-unreadable-1700000000123.json";
        if (!row.line) {
            EXPECT_TRUE(loaded.lines.empty());
            EXPECT_FALSE(std::filesystem::exists(copy));
            continue;
        }
        // Content that doesn't parse has its own line before the copy's.
        ASSERT_EQ(loaded.lines.size(), row.kept > 0 ? 1u : 2u);
        EXPECT_TRUE(loaded.lines[0].starts_with(row.line)) << loaded.lines[0];
        EXPECT_TRUE(loaded.lines.back().ends_with("the file is kept as " + copy.string() + "\n"))
            << loaded.lines.back();
        auto copied = pv::read_whole_file(copy);
        ASSERT_TRUE(copied.ok());
        EXPECT_EQ(*copied, row.content);
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        // The copy is readable and writable only by its owner, mode 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The damaged file itself stays.
        EXPECT_EQ(*pv::read_whole_file(path), row.content);
    }
}

TEST(AskSaved, MissingFileAndFailedCopy) {
    desktop_test::TempDir dir;
    // A missing file is not damage: there are no conversations and no lines.
    auto none = assistant::read_conversations(dir.path / "ask-pyrvane.json", kNow);
    EXPECT_TRUE(none.conversations.empty());
    EXPECT_TRUE(none.lines.empty());

    // A folder at the copy's name makes the copy fail; loading goes on.
    const auto path = dir.path / "ask-pyrvane.json";
    write(path, std::string("[") + kGood + ",1]");
    // A folder already at the copy's name makes the copy fail; the readable conversation still
    // loads, and the one line reports the failed copy.
    std::filesystem::create_directory(dir.path / "ask-pyrvane-unreadable-1700000000123.json");
    auto loaded = assistant::read_conversations(path, kNow);
    EXPECT_EQ(loaded.conversations.size(), 1u);
    ASSERT_EQ(loaded.lines.size(), 1u);
    EXPECT_TRUE(loaded.lines[0].starts_with("Pyrvane: couldn't keep a copy of the saved conversations: "));
}

// store_conversation puts the given conversation at the front and keeps at most fifty. An existing
// id is replaced where it was and moved up, so c8 stays at index 8. A new id pushes the last
// entry, c49, off the end, which leaves c48 at index 49.
TEST(AskSaved, StoringMovesToTheFrontAndKeepsFifty) {
    std::vector<model::Conversation> list;
    for (int i = 0; i < 50; ++i) {
        model::Conversation c;
        c.id = "c" + std::to_string(i);
        list.push_back(c);
    }
    model::Conversation again;
    again.id = "c7";
    again.title = "moved";
    assistant::store_conversation(list, again);
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0].title, "moved");
    EXPECT_EQ(list[8].id, "c8");

    model::Conversation fresh;
    fresh.id = "new";
    assistant::store_conversation(list, fresh);
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list[0].id, "new");
    EXPECT_EQ(list[49].id, "c48");
}

}  // namespace
