#include "common/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per case, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-atomic-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void make_file(const fs::path& p, const std::string& bytes, mode_t mode) {
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Every entry below `dir`, as paths relative to it.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string());
    return out;
}

std::string regex_escape(const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

}  // namespace

TEST(WriteFileAtomic, WritesAndReplaces) {
    constexpr int kNone = -1;
    struct Row {
        const char* name;
        int old_mode;  // mode of an existing target, kNone when there is none
        std::string bytes;
        int want_mode;  // kNone: a new file's mode, 0600 less the umask
    };
    static const Row kRows[] = {
        {"atomic-1.1 new file is private", kNone, "{\"a\":1}\n", kNone},
        {"atomic-1.2 new empty file", kNone, "", kNone},
        {"atomic-1.3 replacing keeps 0644", 0644, "new", 0644},
        {"atomic-1.4 replacing keeps 0640", 0640, "new", 0640},
        {"atomic-1.5 replacing keeps 0755", 0755, "#!/bin/sh\n", 0755},
        // A read-only target is still replaced (the folder is writable) and stays read-only.
        {"atomic-1.6 replacing a read-only file", 0444, "new", 0444},
        {"atomic-1.7 bytes with NUL and high bytes", 0600, std::string("a\0b\xff", 4), 0600},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::path target = tmp.path / "host.json";
        if (row.old_mode != kNone)
            make_file(target, std::string(10000, 'o'), static_cast<mode_t>(row.old_mode));

        pv::Status s = pv::write_file_atomic(target, row.bytes);
        ASSERT_TRUE(s.ok()) << s.error().full_text();

        EXPECT_EQ(read_file(target), row.bytes);
        mode_t want = row.want_mode == kNone ? (0600 & ~current_umask()) : static_cast<mode_t>(row.want_mode);
        EXPECT_EQ(mode_of(target), want);
        EXPECT_EQ(entries(tmp.path), std::set<std::string>{"host.json"});
    }
}

TEST(WriteFileAtomic, Failures) {
    enum class Setup { Nothing, TargetIsFolder };
    struct Row {
        const char* name;
        Setup setup;
        const char* target;          // relative to the temp folder unless absolute
        const char* error;           // full text as a regex; {dir} is the temp folder
        std::set<std::string> left;  // what the temp folder holds afterwards
    };
    static const Row kRows[] = {
        {"atomic-2.1 root has no file name", Setup::Nothing, "/", "no file name", {}},
        {"atomic-2.2 path ending in .. has no file name", Setup::Nothing, "sub/..", "no file name", {}},
        {"atomic-2.3 empty path has no file name", Setup::Nothing, "", "no file name", {}},
        {"atomic-2.4 missing folder",
         Setup::Nothing,
         "missing/host.json",
         R"(writing "\{dir\}/missing/\.host\.json\.[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}\.pyrvane-tmp": )"
         R"(No such file or directory)",
         {}},
        // The temporary file is created and then removed again when the rename fails.
        {"atomic-2.5 target is a folder",
         Setup::TargetIsFolder,
         "host.json",
         R"(replacing "\{dir\}/host\.json": Is a directory)",
         {"host.json", "host.json/keep"}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        if (row.setup == Setup::TargetIsFolder) {
            fs::create_directory(tmp.path / "host.json");
            make_file(tmp.path / "host.json" / "keep", "k", 0600);
        }
        fs::path target = row.target[0] == '/' ? fs::path(row.target) : tmp.path / row.target;
        if (std::string(row.target).empty()) target = "";

        pv::Status s = pv::write_file_atomic(target, "bytes");
        ASSERT_FALSE(s.ok());
        std::string pattern = row.error;
        std::string dir_token = R"(\{dir\})";
        if (auto at = pattern.find(dir_token); at != std::string::npos)
            pattern.replace(at, dir_token.size(), regex_escape(tmp.path.string()));
        EXPECT_TRUE(std::regex_match(s.error().full_text(), std::regex(pattern))) << s.error().full_text();
        EXPECT_EQ(entries(tmp.path), row.left);
    }
}

// The temporary name carries the file name as text; bytes that are not UTF-8 become U+FFFD.
TEST(WriteFileAtomic, TemporaryNameOfNonUtf8Name) {
    TempDir tmp;
    pv::Status s = pv::write_file_atomic(tmp.path / "missing" / "a\xff\xc3(.json", "x");
    ASSERT_FALSE(s.ok());
    std::string want_prefix =
        "writing \"" + (tmp.path / "missing").string() + "/.a\xEF\xBF\xBD\xEF\xBF\xBD(.json.";
    EXPECT_EQ(s.error().message.substr(0, want_prefix.size()), want_prefix);
}

// A target name that fits only just is still written: the temporary name
// keeps only the first 209 bytes of it, cut where a character starts.
TEST(WriteFileAtomic, LongestNameFits) {
    TempDir tmp;
    const std::string longest(255, 'n');
    pv::Status s = pv::write_file_atomic(tmp.path / longest, "x");
    ASSERT_TRUE(s.ok()) << s.error().full_text();
    EXPECT_EQ(entries(tmp.path), std::set<std::string>{longest});
    EXPECT_FALSE(pv::write_file_atomic(tmp.path / std::string(256, 'n'), "x").ok());

    // 208 bytes, then a two-byte character across the cut.
    const std::string name = std::string(208, 'a') + "\xC3\xA9" + std::string(40, 'b');
    s = pv::write_file_atomic(tmp.path / "missing" / name, "x");
    ASSERT_FALSE(s.ok());
    const std::string want =
        "writing \"" + (tmp.path / "missing").string() + "/." + std::string(208, 'a') + ".";
    EXPECT_EQ(s.error().message.substr(0, want.size()), want);
}

TEST(WriteFileAtomic, EachWriteHasItsOwnTemporaryName) {
    TempDir tmp;
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        pv::Status s = pv::write_file_atomic(tmp.path / "missing" / "f", "x");
        ASSERT_FALSE(s.ok());
        names.insert(s.error().message);
    }
    EXPECT_EQ(names.size(), 50u);
}

// Writers racing on one target: every reader sees one whole version, and no
// temporary file is left behind.
TEST(WriteFileAtomic, ConcurrentWritersLeaveOneWholeVersion) {
    TempDir tmp;
    fs::path target = tmp.path / "shared.json";
    constexpr int kWriters = 8;
    constexpr int kWrites = 25;
    std::vector<std::string> versions;
    for (int w = 0; w < kWriters; ++w) versions.push_back(std::string(4096 + w, static_cast<char>('a' + w)));

    std::vector<std::thread> threads;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i)
                if (!pv::write_file_atomic(target, versions[w]).ok()) ++failures[w];
        });
    }
    bool torn = false;
    for (int i = 0; i < 200; ++i) {
        std::string seen = read_file(target);
        if (seen.empty()) continue;  // not written yet
        bool whole = false;
        for (const auto& v : versions) whole = whole || seen == v;
        torn = torn || !whole;
    }
    for (auto& t : threads) t.join();

    EXPECT_FALSE(torn);
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << "writer " << w;
    std::string last = read_file(target);
    EXPECT_NE(std::find(versions.begin(), versions.end(), last), versions.end());
    EXPECT_EQ(entries(tmp.path), std::set<std::string>{"shared.json"});
}

// A link planted at the final name is replaced by a regular 0600 file; what it
// points to (a file outside the folder) keeps its bytes and its mode.
TEST(WriteFileAtomic, LinkAtTheFinalNameIsReplaced) {
    struct Row {
        const char* name;
        pv::FileMode mode;
        bool dangling;  // the link points to a missing file
    };
    static const Row kRows[] = {
        {"keep_mode over a link", pv::FileMode::keep_mode, false},
        {"private_file over a link", pv::FileMode::private_file, false},
        {"keep_mode over a dangling link", pv::FileMode::keep_mode, true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir inside, outside;
        const fs::path victim = outside.path / "victim";
        if (!row.dangling) make_file(victim, "outside", 0644);
        fs::create_symlink(victim, inside.path / "state.json");

        pv::Status s = pv::write_file_atomic(inside.path / "state.json", "new", row.mode);
        ASSERT_TRUE(s.ok()) << s.error().full_text();

        struct stat st {};
        ASSERT_EQ(lstat((inside.path / "state.json").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_file(inside.path / "state.json"), "new");
        if (row.dangling) {
            EXPECT_EQ(entries(outside.path), std::set<std::string>{});
        } else {
            EXPECT_EQ(read_file(victim), "outside");
            EXPECT_EQ(mode_of(victim), 0644u);
        }
        EXPECT_EQ(entries(inside.path), std::set<std::string>{"state.json"});
    }
}

TEST(WriteFileAtomic, PrivateFileNarrowsTheMode) {
    TempDir tmp;
    make_file(tmp.path / "token.json", "old", 0644);
    ASSERT_TRUE(pv::write_file_atomic(tmp.path / "token.json", "new", pv::FileMode::private_file).ok());
    EXPECT_EQ(mode_of(tmp.path / "token.json"), 0600u);
    EXPECT_EQ(read_file(tmp.path / "token.json"), "new");
}
