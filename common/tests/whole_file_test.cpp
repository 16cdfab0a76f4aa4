// Bounded reads of named files: only regular files, never blocking on a pipe,
// never more than the reader's limit in memory.
#include "common/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace {

// Holds a fresh directory from mkdtemp, which fills in the XXXXXX suffix in place; that is why the
// template is a mutable std::string. The destructor removes the directory and everything in it and
// ignores errors.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-whole-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Size of the sparse file. Read in full, it would far exceed kFlatMemoryKiB, so a reader that
// ignores its limit shows up as memory growth in bounded.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// Byte limit passed to the readers in most rows; the expected error texts quote it as "1000".
constexpr std::uint64_t kLimit = 1000;
// A read that hangs fails the test after this long instead of blocking it.
constexpr auto kHangDeadline = std::chrono::seconds(20);
// Growth of the largest resident size a read may cause.
constexpr long kFlatMemoryKiB = 64 * 1024;

// ASSERT_* in this void helper returns from the helper only, so the calling test carries on after
// a failed write.
void write_file(const fs::path& p, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// ftruncate makes the file `size` bytes long without writing data. pwrite then puts "end\n" in its
// last four bytes, which the tail test expects back, so size must be at least 4.
void make_sparse(const fs::path& p, std::uint64_t size) {
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "end\n", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
}

// ru_maxrss is the peak resident size, in KiB on Linux. Because it only grows, the difference from
// a reading taken before a read bounds what that read added.
long max_rss_kib() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The hostile paths of every case: a device that never ends, a pipe without
// a writer, a huge sparse file, a folder.
struct Hostile {
    // Declared first because members initialise in declaration order, so the directory exists
    // before the paths below are built from it.
    TempDir tmp;
    fs::path fifo = tmp.path / "fifo";
    fs::path sparse = tmp.path / "sparse";
    fs::path folder = tmp.path / "folder";
    Hostile() {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        make_sparse(sparse, kGiB);
        fs::create_directory(folder);
    }
};

// Runs `read`, failing instead of hanging, and checks memory stayed flat.
template <class T>
T bounded(const std::function<T()>& read) {
    const long before = max_rss_kib();
    // Runs the read on its own thread, so a read stuck in open or read is caught by the deadline
    // instead of blocking this thread.
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(kHangDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "the read blocked";
        std::abort();  // a thread stuck in open() cannot be joined
    }
    T out = done.get();
    // Peak growth is compared, not current use, so a large buffer that was freed before the read
    // returned still fails.
    EXPECT_LT(max_rss_kib() - before, kFlatMemoryKiB);
    return out;
}

// The path in double quotes, the way the expected error texts quote it.
std::string q(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

TEST(WholeFile, HostileFilesFailClearly) {
    Hostile h;
    struct Row {
        const char* name;
        fs::path path;
        std::string error;  // full text
        int sys_errno;
    };
    // The device and the pipe are expected to fail with errno 0. The sparse file is expected to
    // fail on its size with EFBIG, inside bounded, so its 1 GiB is never held in memory.
    const Row rows[] = {
        {"device", "/dev/zero", "\"/dev/zero\" is not a regular file", 0},
        {"pipe without a writer", h.fifo, q(h.fifo) + " is not a regular file", 0},
        {"1 GiB sparse file", h.sparse, q(h.sparse) + " is larger than 1000 bytes", EFBIG},
        {"folder", h.folder, "cannot read " + q(h.folder) + ": Is a directory", EISDIR},
        {"missing", h.tmp.path / "none",
         "cannot read " + q(h.tmp.path / "none") + ": No such file or directory", ENOENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto got = bounded<pv::Result<std::string>>([&] { return pv::read_whole_file(row.path, kLimit); });
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().full_text(), row.error);
        EXPECT_EQ(got.error().sys_errno, row.sys_errno);
    }
    // Without a limit of its own a reader gets the common one: still no 1 GiB read.
    auto sparse = bounded<pv::Result<std::string>>([&] { return pv::read_whole_file(h.sparse); });
    ASSERT_FALSE(sparse.ok());
    // Only message is compared here, and the bound is whatever kWholeFileLimit holds, so the test
    // does not depend on its value.
    EXPECT_EQ(sparse.error().message,
              q(h.sparse) + " is larger than " + std::to_string(pv::kWholeFileLimit) + " bytes");
}

TEST(WholeFile, ReadsUpToTheLimit) {
    TempDir tmp;
    struct Row {
        const char* name;
        std::size_t size;
        bool ok;
    };
    const Row rows[] = {
        {"empty", 0, true}, {"at the limit", kLimit, true}, {"one byte over", kLimit + 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = tmp.path / "f";
        // Every row rewrites the same file; O_TRUNC drops the previous row's bytes.
        write_file(file, std::string(row.size, 'x'));
        auto got = pv::read_whole_file(file, kLimit);
        EXPECT_EQ(got.ok(), row.ok);
        if (got.ok()) {
            EXPECT_EQ(got->size(), row.size);
        }
    }
    // A file of the kernel's own that reports no size is read to its end.
    auto proc = pv::read_whole_file("/proc/self/stat", 64 * 1024);
    ASSERT_TRUE(proc.ok()) << proc.error().full_text();
    EXPECT_FALSE(proc->empty());
}

TEST(FileStart, CutsAtTheLimit) {
    TempDir tmp;
    write_file(tmp.path / "f", "0123456789");
    // A limit below the file's size cuts the read, and a limit above it returns the whole file
    // instead of failing.
    EXPECT_EQ(pv::read_file_start(tmp.path / "f", 4).value(), "0123");
    EXPECT_EQ(pv::read_file_start(tmp.path / "f", 40).value(), "0123456789");

    Hostile h;
    for (const fs::path& p : {fs::path("/dev/zero"), h.fifo}) {
        auto got = bounded<pv::Result<std::string>>([&] { return pv::read_file_start(p, kLimit); });
        ASSERT_FALSE(got.ok()) << p;
        EXPECT_EQ(got.error().message, q(p) + " is not a regular file");
    }
    auto sparse = bounded<pv::Result<std::string>>([&] { return pv::read_file_start(h.sparse, 8); });
    // The start of the sparse file lies in its hole, which reads as zero bytes. Only eight bytes
    // are asked for, so the 1 GiB size does not matter here.
    EXPECT_EQ(sparse.value(), std::string(8, '\0'));
}

TEST(FileTail, SeeksToTheEnd) {
    TempDir tmp;
    struct Row {
        const char* name;
        std::string bytes;
        std::uint64_t tail;
        std::string want;
    };
    // size is the whole file's length, reported apart from bytes, which holds at most `tail` bytes
    // from the end.
    const Row rows[] = {
        {"shorter than the tail", "abc", 10, "abc"},
        {"exactly the tail", "abcdef", 6, "abcdef"},
        {"longer than the tail", "abcdef", 2, "ef"},
        {"empty", "", 5, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(tmp.path / "log", row.bytes);
        auto got = pv::read_file_tail(tmp.path / "log", row.tail);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->bytes, row.want);
        EXPECT_EQ(got->size, row.bytes.size());
    }

    Hostile h;
    auto sparse = bounded<pv::Result<pv::FileTail>>([&] { return pv::read_file_tail(h.sparse, 4); });
    ASSERT_TRUE(sparse.ok());
    EXPECT_EQ(sparse->bytes, "end\n");
    // The last four bytes come back while memory stays flat, and size still reports the full 1
    // GiB.
    EXPECT_EQ(sparse->size, kGiB);
    for (const fs::path& p : {fs::path("/dev/zero"), h.fifo}) {
        auto got = bounded<pv::Result<pv::FileTail>>([&] { return pv::read_file_tail(p, kLimit); });
        ASSERT_FALSE(got.ok()) << p;
        EXPECT_EQ(got.error().message, q(p) + " is not a regular file");
    }
}
