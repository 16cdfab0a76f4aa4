// Marking a task folder trusted in Claude Code's settings file.
#include "launch/folder_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json/writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pv::json::Sorted;
using testing_support::TempDir;

// Reads the file as raw bytes, so the tests compare exact text down to indentation and the last
// character.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts the entries in a directory. The tests use it to show that no temporary file is left
// beside the settings file, and that a missing file is never created.
std::size_t files_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A folder with no entry gets a new entry holding the default members, with hasTrustDialogAccepted
// true. The backslashes in "C:\Work\Demo" become forward slashes in the key, and the unrelated
// numStartups and zeta members survive.
TEST(FolderTrust, NewEntryWithDefaults) {
    TempDir home;
    const fs::path file = home.write(".claude.json", R"({"zeta":1,"numStartups":3})");
    ASSERT_TRUE(launch::mark_folder_trusted_in(file, "C:\\Work\\Demo").ok());
    const std::string text = read(file);
    EXPECT_EQ(text.back(), '}');
    const Sorted root = Sorted::parse(text);
    EXPECT_EQ(
        pv::json::compact(root["projects"]),
        R"({"C:/Work/Demo":{"allowedTools":[],"disabledMcpjsonServers":[],"enabledMcpjsonServers":[],)"
        R"("hasClaudeMdExternalIncludesApproved":false,"hasClaudeMdExternalIncludesWarningShown":false,)"
        R"("hasTrustDialogAccepted":true,"mcpContextUris":[],"mcpServers":{}}})");
    // The written text equals the pretty form of its own parse, so keys come out sorted with a
    // two-space indent. That is why numStartups now leads the file, though zeta led the input.
    EXPECT_EQ(text, pv::json::pretty(root));
    EXPECT_TRUE(text.starts_with("{\n  \"numStartups\": 3,"));
    EXPECT_EQ(files_in(home.path()), 1u);  // no temporary file left
}

// Each row starts from a projects entry for "/w" and checks that only the trust flag changes.
// Other members of the entry, such as "mine", are kept as they were.
TEST(FolderTrust, ExistingEntries) {
    struct Row {
        const char* name;
        const char* entry;
        const char* want;
    };
    static const Row kRows[] = {
        {"trust-1 false becomes true", R"({"hasTrustDialogAccepted":false,"mine":[1]})",
         R"({"hasTrustDialogAccepted":true,"mine":[1]})"},
        {"trust-2 missing member added", R"({"mine":"x"})", R"({"hasTrustDialogAccepted":true,"mine":"x"})"},
        {"trust-3 a string flag replaced", R"({"hasTrustDialogAccepted":"true"})",
         R"({"hasTrustDialogAccepted":true})"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        const fs::path file =
            home.write(".claude.json", std::string(R"({"projects":{"/w":)") + row.entry + "}}");
        ASSERT_TRUE(launch::mark_folder_trusted_in(file, "/w").ok());
        EXPECT_EQ(pv::json::compact(Sorted::parse(read(file))["projects"]["/w"]), row.want);
        EXPECT_EQ(files_in(home.path()), 1u);
    }
}

// A rewrite would drop the extra spaces before "b". Identical text and an unchanged write time
// together show the file was not written at all.
TEST(FolderTrust, AlreadyTrustedIsNotRewritten) {
    TempDir home;
    const std::string text = R"({"projects":{"/w":{"hasTrustDialogAccepted":true}},  "b":1})";
    const fs::path file = home.write(".claude.json", text);
    const auto before = fs::last_write_time(file);
    ASSERT_TRUE(launch::mark_folder_trusted_in(file, "/w").ok());
    EXPECT_EQ(read(file), text);
    EXPECT_EQ(fs::last_write_time(file), before);
}

// A missing settings file counts as success, and no file is created.
TEST(FolderTrust, MissingFileIsLeftAlone) {
    TempDir home;
    EXPECT_TRUE(launch::mark_folder_trusted_in(home.path() / ".claude.json", "/w").ok());
    EXPECT_EQ(files_in(home.path()), 0u);
}

// Each malformed file fails with its own message. The file is left byte for byte as it was, with
// no second file beside it.
TEST(FolderTrust, WrongShapes) {
    struct Row {
        const char* name;
        const char* text;
        const char* want;
    };
    static const Row kRows[] = {
        {"shape-1 an array", "[1,2]", "~/.claude.json isn't an object"},
        {"shape-2 projects a string", R"({"projects":"x"})", "~/.claude.json's projects isn't an object"},
        {"shape-3 entry a number", R"({"projects":{"/w":5}})", "a project entry isn't an object"},
        {"shape-4 not JSON", "{\"a\":", "reading ~/.claude.json"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        const fs::path file = home.write(".claude.json", row.text);
        auto s = launch::mark_folder_trusted_in(file, "/w");
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message, row.want);
        EXPECT_EQ(read(file), row.text);
        EXPECT_EQ(files_in(home.path()), 1u);
    }
}

}  // namespace
