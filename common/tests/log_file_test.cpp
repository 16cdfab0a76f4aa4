// Opening the programs' logs: no link followed, no pipe waited on, 0600.
#include "common/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// mkdtemp fills in the XXXXXX in place, so the template has to be a writable string. The
// destructor removes the whole tree with an error_code so it never throws.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-log-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The created file's mode depends on the umask, so the mode is set explicitly afterwards; rows
// then start from exactly 0644.
void make_file(const fs::path& p, const std::string& bytes, mode_t mode) {
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, fs::perms(mode));
}

// lstat reports a link as a link, not as its target. On failure it returns 0, which never equals
// S_IFREG | 0600, so a missing file fails the check.
mode_t lmode_of(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// The descriptor is closed after the write so that no row leaves one open.
void put(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

}  // namespace

TEST(LogFile, AppendsOrStartsEmpty) {
    struct Row {
        const char* name;
        pv::LogOpen how;
        bool existing;
        std::string want;
    };
    const Row rows[] = {
        {"append to a new file", pv::LogOpen::append, false, "line\n"},
        {"append to an old 0644 file", pv::LogOpen::append, true, "old\nline\n"},
        {"truncate a new file", pv::LogOpen::truncate, false, "line\n"},
        {"truncate an old 0644 file", pv::LogOpen::truncate, true, "line\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, so an "existing" row starts with exactly one old file.
        TempDir tmp;
        const fs::path log = tmp.path / "app.log";
        if (row.existing) make_file(log, "old\n", 0644);
        auto fd = pv::open_log_file(log, row.how);
        ASSERT_TRUE(fd.ok()) << fd.error().full_text();
        // The log descriptor must be blocking and must have close-on-exec set.
        EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
        put(*fd, "line\n");
        EXPECT_EQ(read_file(log), row.want);
        // Even when the old file was 0644, the log ends up as a regular 0600 file.
        EXPECT_EQ(lmode_of(log), S_IFREG | 0600u);
    }
}

// A link planted at a log's name is replaced by a new private log; what it
// points to, outside the folder, is left alone.
TEST(LogFile, ReplacesALink) {
    // Covers both link kinds with both open modes; every pass makes new inside and outside
    // folders.
    for (bool dangling : {false, true}) {
        for (auto how : {pv::LogOpen::append, pv::LogOpen::truncate}) {
            SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
            TempDir inside, outside;
            const fs::path log = inside.path / "engine.log";
            const fs::path victim = outside.path / "victim";
            if (!dangling) make_file(victim, "outside", 0644);
            fs::create_symlink(victim, log);

            auto fd = pv::open_log_file(log, how);
            ASSERT_TRUE(fd.ok()) << fd.error().full_text();
            put(*fd, "line\n");
            EXPECT_EQ(lmode_of(log), S_IFREG | 0600u);
            EXPECT_EQ(read_file(log), "line\n");
            // Opening the log through a dangling link must not create the file it points to.
            if (dangling) {
                EXPECT_FALSE(fs::exists(victim));
            } else {
                EXPECT_EQ(read_file(victim), "outside");
                // The link's target keeps both its bytes and its 0644 mode.
                EXPECT_EQ(lmode_of(victim), S_IFREG | 0644u);
            }
        }
    }
}

// A pipe or a folder at a log's name is refused at once.
TEST(LogFile, RefusesPipesAndFolders) {
    TempDir tmp;
    const fs::path fifo = tmp.path / "fifo.log";
    const fs::path folder = tmp.path / "folder.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    struct Row {
        const char* name;
        fs::path path;
        bool reader;        // a reader holds the pipe open
        std::string error;  // full text
    };
    // "No such device or address" is the text for ENXIO, which POSIX gives a non-blocking
    // write-only open of a FIFO with no reader, so the refusal comes at once. When a reader is
    // present, the open succeeds and the type check refuses it instead.
    const Row rows[] = {
        {"pipe without a reader", fifo, false,
         "cannot open \"" + fifo.string() + "\": No such device or address"},
        {"pipe with a reader", fifo, true, "\"" + fifo.string() + "\" is not a regular file"},
        {"folder", folder, false, "cannot open \"" + folder.string() + "\": Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reader is opened O_NONBLOCK so the test itself does not wait for a writer; it stays
        // open through both open modes.
        int reader = row.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        for (auto how : {pv::LogOpen::append, pv::LogOpen::truncate}) {
            auto fd = pv::open_log_file(row.path, how);
            ASSERT_FALSE(fd.ok());
            EXPECT_EQ(fd.error().full_text(), row.error);
        }
        if (reader >= 0) ::close(reader);
    }
}
