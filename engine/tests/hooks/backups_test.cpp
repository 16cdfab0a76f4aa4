// Writing settings files with backups: names, permissions, what happens when
// a name is taken, and the rollback when a later file cannot be written.
#include "hooks/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hooks::FileEdit;

// A fixed clock in milliseconds; it shows up in every backup name below.
constexpr std::uint64_t kNow = 1700000000123;

// The whole file as bytes; a missing file gives an empty string, since the stream fails and the
// iterators meet at once.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names directly in dir, not below it; used to show that no backup or temporary file was left.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The report lines collect into out_ and err_ through lambdas holding this; they are only called
// during a write, after the fixture is fully built.
class Backups : public ::testing::Test {
protected:
    hooks::ReportLines lines{
        .out = [this](std::string_view l) { out_.emplace_back(l); },
        .err = [this](std::string_view l) { err_.emplace_back(l); },
    };
    pv::Status write(const std::vector<FileEdit>& files) {
        return hooks::backup_file(files, lines, [] { return kNow; });
    }

    testing_support::TempDir tmp_;
    std::vector<std::string> out_, err_;
};

TEST_F(Backups, Names) {
    // The base name is the file name, ".pyrvane-backup-" and the milliseconds; a nonzero counter
    // is added as "-n", while 0 adds nothing.
    EXPECT_EQ(hooks::backup_name("settings.json", kNow, 0), "settings.json.pyrvane-backup-1700000000123");
    EXPECT_EQ(hooks::backup_name("settings.json", kNow, 1), "settings.json.pyrvane-backup-1700000000123-1");
    EXPECT_EQ(hooks::backup_name("config.toml", 0, 999), "config.toml.pyrvane-backup-0-999");
}

// a exists with mode 0640 and gets a backup; b is new, in folders not yet made, and gets none, so
// its folder ends up holding only config.toml.
TEST_F(Backups, BacksUpExistingFilesOnly) {
    const fs::path a = tmp_.write("a/settings.json", "old a");
    fs::permissions(a, fs::perms(0640));
    const fs::path b = tmp_.path() / "new/deep/config.toml";
    ASSERT_TRUE(write({{a, "new a"}, {b, "new b"}}).ok());
    EXPECT_EQ(read_file(a), "new a");
    EXPECT_EQ(read_file(b), "new b");
    const fs::path backup = a.parent_path() / "settings.json.pyrvane-backup-1700000000123";
    EXPECT_EQ(read_file(backup), "old a");
    // The backup keeps the original's mode.
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(a).permissions(), fs::perms(0640));  // the atomic write keeps the mode
    EXPECT_EQ(names_in(b.parent_path()), std::set<std::string>{"config.toml"});
    // One report line per backup, with an arrow from the file to its backup.
    EXPECT_EQ(out_, std::vector<std::string>{"backed up " + a.string() + " \u2192 " + backup.string()});
    EXPECT_TRUE(err_.empty());
}

// Both writes see the same millisecond, so the second backup finds the plain name taken and gets
// the "-1" suffix; the backups hold 1 and 2, the file 3.
TEST_F(Backups, SameMillisecondTakesTheNextSuffix) {
    const fs::path a = tmp_.write("settings.json", "1");
    ASSERT_TRUE(write({{a, "2"}}).ok());
    ASSERT_TRUE(write({{a, "3"}}).ok());
    EXPECT_EQ(read_file(tmp_.path() / "settings.json.pyrvane-backup-1700000000123"), "1");
    EXPECT_EQ(read_file(tmp_.path() / "settings.json.pyrvane-backup-1700000000123-1"), "2");
    EXPECT_EQ(read_file(a), "3");
}

// All 1000 names 0 to 999 for b are taken, so the call fails and leaves a unchanged as well,
// though a comes first and its backup was already made.
TEST_F(Backups, AllNamesTakenWritesNothing) {
    const fs::path a = tmp_.write("a.json", "a");
    const fs::path b = tmp_.write("b.json", "b");
    for (int n = 0; n <= 999; ++n) tmp_.write(hooks::backup_name("b.json", kNow, n), "taken");
    auto s = write({{a, "A"}, {b, "B"}});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "couldn't pick a backup name for " + b.string());
    EXPECT_EQ(read_file(a), "a");
    EXPECT_EQ(read_file(b), "b");
    // The backup made before stays.
    EXPECT_EQ(read_file(tmp_.path() / "a.json.pyrvane-backup-1700000000123"), "a");
}

// Root may write anywhere, so a folder that cannot take the file is made by
// putting something of the wrong kind where the file or its folder goes.
TEST_F(Backups, FailedWriteRestoresEarlierFiles) {
    struct Row {
        const char* name;
        bool first_existed;
        std::string second;  // relative path of the file that cannot be written
        std::string setup;   // what stands in the way: "folder" at the file, "file" at its folder
        std::string error;
    };
    // The first row puts a folder where the second file goes; the others put a file named codex
    // where its folder goes, once with the first file present and once without.
    const Row kRows[] = {
        {"rollback-1 a folder where the file goes, first file existed", true, "codex/config.toml", "folder",
         "replacing \"{dir}/codex/config.toml\": Is a directory"},
        {"rollback-2 a file where the folder goes, first file existed", true, "codex/config.toml", "file",
         "creating {dir}/codex: Not a directory"},
        {"rollback-3 a file where the folder goes, first file new", false, "codex/config.toml", "file",
         "creating {dir}/codex: Not a directory"},
    };
    // A new folder per row, and the report lines are cleared, so rows share nothing.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        testing_support::TempDir dir;
        out_.clear();
        err_.clear();
        const fs::path first = dir.path() / "claude/settings.json";
        if (row.first_existed) dir.write("claude/settings.json", "old");
        const fs::path second = dir.path() / row.second;
        if (row.setup == "folder") fs::create_directories(second);
        if (row.setup == "file") dir.write("codex", "in the way");

        auto s = hooks::backup_file({{first, "new"}, {second, "new"}}, lines, [] { return kNow; });
        ASSERT_FALSE(s.ok());
        std::string want = row.error;
        // Every error template holds "{dir}", which is replaced by this row's temporary folder.
        want.replace(want.find("{dir}"), 5, dir.path().string());
        EXPECT_EQ(s.error().full_text(), want);
        // An existing first file gets its old text back and its backup stays; its folder then
        // holds exactly those two names, so no temporary file is left; a first file that was new
        // is removed again; nothing goes to err either way.
        if (row.first_existed) {
            EXPECT_EQ(read_file(first), "old");
            EXPECT_EQ(read_file(dir.path() / "claude/settings.json.pyrvane-backup-1700000000123"), "old");
            EXPECT_EQ(names_in(first.parent_path()).size(), 2u);  // no temporary file left
        } else {
            EXPECT_FALSE(fs::exists(first));
        }
        EXPECT_TRUE(err_.empty());
    }
}

// A path whose last part is ".." is refused as having no file name.
TEST_F(Backups, NoFileName) {
    auto s = write({{tmp_.path() / "..", "x"}});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "no file name");
}

}  // namespace
