/*
 * Tests how a target becomes the one argument handed to an opener program, and how an opener is
 * run with it. The fixture makes a fresh temporary folder holding a subfolder, plain, executable,
 * launcher-like and program-like files, a link to an executable, a dangling link and a fifo, and
 * removes it after each test. Table tests run each target through `shell_open_argument` and
 * compare the result with the argument expected or with the error text "couldn't open <target>".
 * Other tests switch the working folder to check relative paths, or write small shell scripts as
 * openers that record their arguments or keep running past the wait.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "pv-open-XXXXXX").string();
        // `mkdtemp` replaces the trailing XXXXXX in the buffer itself, so it needs the string's
        // writable data, and it gives a folder no other test run shares.
        dir_ = mkdtemp(templ.data());
        fs::create_directories(dir_ / "folder");
        file("notes.txt", 0644);
        file("tool", 0755);
        file("run.desktop", 0644);
        file("Setup.EXE", 0644);
        file("app.jar", 0644);
        // The link to `tool` must be revealed like the executable itself; the dangling link and
        // the fifo exist only to be refused.
        fs::create_symlink(dir_ / "tool", dir_ / "tool-link");
        fs::create_symlink(dir_ / "missing", dir_ / "dangling");
        ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes one byte, then sets the permission bits exactly to `mode`; the cast works because the
    // `fs::perms` values use the same octal bits, so 0755 marks the file executable.
    void file(const char* name, mode_t mode) {
        std::ofstream(dir_ / name) << "x";
        fs::permissions(dir_ / name, static_cast<fs::perms>(mode));
    }

    // The absolute path of `name` inside the fixture's folder, whether or not the file exists.
    std::string at(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

}  // namespace

TEST_F(ShellOpen, WhatTheOpenerIsGiven) {
    struct Row {
        const char* name;
        std::string target;
        std::optional<std::string> want;  // none: "couldn't open <target>"
    };
    const std::string d = dir_.string();
    // Group 1 passes links through unchanged, spaces and an upper-case scheme included. Group 2
    // passes existing folders and plain files as they are, but gives the containing folder for
    // executables, links to them, `.desktop` launchers, `.EXE` in any case and jars. Group 3
    // refuses missing or non-regular paths, the empty text, other schemes, option-like text and
    // control characters. Group 4 accepts a canvas link only when its id is one run of letters,
    // digits, '-', '.' and '_'.
    const Row rows[] = {
        {"open-1.1 https", "https://example.com/a?b=c d", "https://example.com/a?b=c d"},
        {"open-1.2 http any case", "HTTP://example.com", "HTTP://example.com"},
        {"open-1.3 mailto", "mailto:someone@example.com", "mailto:someone@example.com"},
        {"open-2.1 folder", at("folder"), at("folder")},
        {"open-2.2 plain file", at("notes.txt"), at("notes.txt")},
        {"open-2.3 executable is revealed", at("tool"), d},
        {"open-2.4 link to an executable is revealed", at("tool-link"), d},
        {"open-2.5 launcher is revealed", at("run.desktop"), d},
        {"open-2.6 windows program is revealed", at("Setup.EXE"), d},
        {"open-2.7 jar is revealed", at("app.jar"), d},
        {"open-3.1 missing path", at("nothing.txt"), std::nullopt},
        {"open-3.2 dangling link", at("dangling"), std::nullopt},
        {"open-3.3 fifo", at("fifo"), std::nullopt},
        {"open-3.4 empty", "", std::nullopt},
        {"open-3.5 other scheme", "file:///etc/passwd", std::nullopt},
        {"open-3.6 javascript", "javascript:alert(1)", std::nullopt},
        {"open-3.7 option-like", "--manual", std::nullopt},
        {"open-3.8 control character", "https://example.com/\nx", std::nullopt},
        {"open-3.9 device", "/dev/null", std::nullopt},
        {"open-4.1 canvas link", "vesmark://canvas/c-1.a_B9", "vesmark://canvas/c-1.a_B9"},
        {"open-4.2 canvas link without id", "vesmark://canvas/", std::nullopt},
        {"open-4.3 canvas link with a slash", "vesmark://canvas/a/b", std::nullopt},
        {"open-4.4 canvas link with a query", "vesmark://canvas/a?x=1", std::nullopt},
        {"open-4.5 canvas link with a blank", "vesmark://canvas/a b", std::nullopt},
        {"open-4.6 other vesmark link", "vesmark://settings", std::nullopt},
    };
    for (const auto& row : rows) {
        // Adds the row's name to any failure message, so one loop reports which case broke.
        SCOPED_TRACE(row.name);
        pv::Result<std::string> got = platform::shell_open_argument(row.target);
        if (row.want) {
            // On an unexpected refusal, the error's full text is printed beside the failure.
            ASSERT_TRUE(got.ok()) << got.error().full_text();
            EXPECT_EQ(*got, *row.want);
        } else {
            ASSERT_FALSE(got.ok());
            // Every refusal reads the same way; for the empty target that is "couldn't open " with
            // nothing after it.
            EXPECT_EQ(got.error().full_text(), "couldn't open " + row.target);
        }
    }
}

TEST_F(ShellOpen, RelativePathBecomesAbsolute) {
    fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before any ASSERT, which
    // would return early and leave it changed.
    fs::current_path(dir_);
    pv::Result<std::string> got = platform::shell_open_argument("notes.txt");
    fs::current_path(before);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, at("notes.txt"));
}

TEST_F(ShellOpen, RunsTheOpener) {
    // A stand-in opener that records its arguments.
    fs::path opener = dir_ / "opener";
    fs::path record = dir_ / "record";
    // The script writes each argument followed by '|' to the record file, so "folder|" means
    // exactly one argument, the folder, was given.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << record.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);

    // `tool` is executable, so the opener receives its containing folder and not the file.
    ASSERT_TRUE(platform::shell_open(at("tool"), opener.string()).ok());
    std::ifstream in(record);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, dir_.string() + "|");

    // The opener's refusal, a missing opener and a refused target all read alike.
    for (const std::string& op : {std::string("/bin/false"), (dir_ / "no-opener").string()}) {
        SCOPED_TRACE(op);
        pv::Status s = platform::shell_open(at("notes.txt"), op);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().full_text(), "couldn't open " + at("notes.txt"));
    }
    // `/bin/true` would succeed, so this error can only come from refusing the missing target
    // before any opener runs.
    pv::Status s = platform::shell_open(at("nothing"), "/bin/true");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "couldn't open " + at("nothing"));
    EXPECT_TRUE(platform::shell_open("https://example.com", "true").ok());  // found on PATH
}

TEST_F(ShellOpen, TextsThatStartLikeLinksAreNeverPaths) {
    // Files named like links, in the working folder: still refused.
    file("javascript:alert(1)", 0644);
    file("file:tool", 0644);
    file("-rf", 0644);
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    struct Row {
        const char* target;
        std::optional<std::string> want;
    };
    const Row rows[] = {
        {"javascript:alert(1)", std::nullopt},
        {"file:tool", std::nullopt},
        {"-rf", at("-rf")},  // an option-like name goes as an absolute path
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        pv::Result<std::string> got = platform::shell_open_argument(row.target);
        ASSERT_EQ(got.ok(), row.want.has_value());
        if (row.want) {
            EXPECT_EQ(*got, *row.want);
        }
    }
    fs::current_path(before);
}

TEST_F(ShellOpen, OptionsAddExactLinksAndSetTheWait) {
    platform::OpenOptions options;
    // `exact_links` adds texts accepted only when the target equals one of them in full.
    options.exact_links = {"vesmark://"};
    EXPECT_EQ(platform::shell_open_argument("vesmark://", options).value(), "vesmark://");
    EXPECT_FALSE(platform::shell_open_argument("vesmark://", platform::OpenOptions{}).ok());
    EXPECT_FALSE(platform::shell_open_argument("vesmark://x", options).ok());  // exact only

    // An opener still running when the wait ends has taken the target.
    fs::path opener = dir_ / "slow-opener";
    fs::path release = dir_ / "release";
    // (It also ends once the test's folder is gone.)
    std::ofstream(opener) << "#!/bin/sh\nwhile [ ! -e '" << release.string() << "' ] && [ -d '"
                          << dir_.string() << "' ]; do sleep 0.05; done\nexit 1\n";
    fs::permissions(opener, fs::perms::owner_all);
    options.opener = opener.string();
    // With a 100 ms wait the script is still looping when the wait ends, so `shell_open` reports
    // success even though the opener later exits with 1.
    options.wait = std::chrono::milliseconds(100);
    EXPECT_TRUE(platform::shell_open("https://example.com", options).ok());
    // Creating the release file lets the waiting script end instead of polling until TearDown
    // removes the folder.
    std::ofstream(release) << "";
}
