// Private files: 0700 folders, 0600 files, whatever was at the path before.
#include "common/private_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/whole_file.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-private-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Uses lstat and returns 0 when the path is missing, so a missing path or a link never matches a
// regular-file mode.
mode_t lmode_of(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// The 0400 row checks that an old file the owner cannot write is still replaced.
TEST(PrivateFile, Modes) {
    struct Row {
        const char* name;
        int before;  // mode of a file already at the path, or -1 for none
    };
    static const Row kRows[] = {
        {"private-1 new file in new folders", -1},
        {"private-2 replaces a 0644 file", 0644},
        {"private-3 replaces a 0666 file", 0666},
        {"private-4 replaces a 0400 file", 0400},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::path file = tmp.path / "a" / "b" / "secret.json";
        if (row.before >= 0) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "old";
            // Setting the permissions explicitly pins the old mode regardless of the umask.
            fs::permissions(file, fs::perms(row.before));
        }
        ASSERT_TRUE(pv::write_private_file(file, "new").ok());
        EXPECT_EQ(pv::read_whole_file(file).value(), "new");
        EXPECT_EQ(lmode_of(file), S_IFREG | 0600u);
        // Folder modes are checked only when write_private_file had to create a and b itself;
        // folders made by the test are left as they were.
        if (row.before < 0) {
            EXPECT_EQ(lmode_of(tmp.path / "a"), S_IFDIR | 0700u);
            EXPECT_EQ(lmode_of(tmp.path / "a" / "b"), S_IFDIR | 0700u);
        }
    }
}

// A link at the path is replaced by a private file; its target is left alone.
TEST(PrivateFile, ReplacesALink) {
    TempDir tmp;
    std::ofstream(tmp.path / "target") << "target";
    fs::permissions(tmp.path / "target", fs::perms(0644));
    // The link and its 0644 target sit in the same temp folder.
    fs::create_symlink(tmp.path / "target", tmp.path / "secret");
    ASSERT_TRUE(pv::write_private_file(tmp.path / "secret", "new").ok());
    EXPECT_EQ(lmode_of(tmp.path / "secret"), S_IFREG | 0600u);
    EXPECT_EQ(pv::read_whole_file(tmp.path / "target").value(), "target");
    EXPECT_EQ(lmode_of(tmp.path / "target"), S_IFREG | 0644u);
}

// Here the link is a folder on the path rather than the file itself. The write must fail, and
// nothing may appear in the real folder.
TEST(PrivateFile, FolderThatIsALinkIsRefused) {
    TempDir tmp;
    fs::create_directory(tmp.path / "real");
    fs::create_directory_symlink(tmp.path / "real", tmp.path / "link");
    auto st = pv::write_private_file(tmp.path / "link" / "secret", "x");
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(fs::exists(tmp.path / "real" / "secret"));
}

TEST(WholeFile, Errors) {
    TempDir tmp;
    auto missing = pv::read_whole_file(tmp.path / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().sys_errno, ENOENT);
    // The message holds only the quoted path, with no errno text; the code is carried separately
    // in sys_errno.
    EXPECT_EQ(missing.error().message, "cannot read \"" + (tmp.path / "none").string() + "\"");
    auto folder = pv::read_whole_file(tmp.path);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().sys_errno, EISDIR);

    // 100000 bytes with a NUL at 54321 checks that reading neither stops at a NUL nor truncates a
    // file larger than one read.
    std::string big(100000, 'x');
    big[54321] = '\0';
    std::ofstream(tmp.path / "big", std::ios::binary) << big;
    EXPECT_EQ(pv::read_whole_file(tmp.path / "big").value(), big);
}

}  // namespace
