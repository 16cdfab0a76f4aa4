// The phrase that names a launch folder in the log.
#include "procs/folder_phrase.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

struct PhraseRow {
    const char* name;
    std::string folder;
    const char* want;
};

// Home matches when the folder names the same path once doubled slashes, trailing slashes and
// single dots are dropped. A ".." step is not resolved, so home/../home is another folder. A
// missing path and a regular file both read as a folder that isn't there.
TEST(FolderPhrase, Rows) {
    testing_support::TempDir tmp;
    const std::string home = (tmp.path() / "home").string();
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(tmp.path() / "work");
    tmp.write("file.txt", "x");
    const PhraseRow rows[] = {
        {"phrase-1 home", home, "the home folder"},
        {"phrase-2 home with a trailing slash", home + "/", "the home folder"},
        {"phrase-3 home with doubled slashes and a dot", home + "//./", "the home folder"},
        {"phrase-4 another folder", (tmp.path() / "work").string(), "another folder"},
        {"phrase-5 a folder that isn't there", (tmp.path() / "gone").string(), "a folder that isn't there"},
        {"phrase-6 a file", (tmp.path() / "file.txt").string(), "a folder that isn't there"},
        {"phrase-7 home's parent", tmp.path().string(), "another folder"},
        {"phrase-8 home through ..", home + "/../home", "another folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::folder_phrase(row.folder, home), row.want);
    }
    // A home folder that does not exist is still named as home.
    EXPECT_EQ(procs::folder_phrase("/nowhere/u", "/nowhere/u/"), "the home folder");
}

}  // namespace
