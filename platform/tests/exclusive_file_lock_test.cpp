// The file lock excludes every other open of the same file until it is let go.
#include "platform/exclusive_file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Whether another open of `path` could take the lock now.
bool free_to_lock(const fs::path& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool got = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return got;
}

TEST(ExclusiveFileLock, HeldUntilLetGo) {
    std::string templ = (fs::temp_directory_path() / "pv-lock-XXXXXX").string();
    fs::path dir = mkdtemp(templ.data());
    fs::path file = dir / "x.lock";
    {
        auto lock = platform::ExclusiveFileLock::acquire(file);
        ASSERT_TRUE(lock.ok()) << lock.error().full_text();
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(free_to_lock(file));

        // Moving hands the one lock on; the moved-from object lets go of nothing.
        auto moved = std::move(lock).value();
        EXPECT_FALSE(free_to_lock(file));
    }
    EXPECT_TRUE(free_to_lock(file));

    // Never through a link.
    fs::create_symlink(file, dir / "link.lock");
    auto via_link = platform::ExclusiveFileLock::acquire(dir / "link.lock");
    ASSERT_FALSE(via_link.ok());
    EXPECT_EQ(via_link.error().message, "cannot lock \"" + (dir / "link.lock").string() + "\"");
    fs::remove_all(dir);
}

// Without waiting: a lock held elsewhere fails at the lock step with
// EWOULDBLOCK, a file that cannot be opened at the open step.
TEST(ExclusiveFileLock, TryTellsTheStepThatFailed) {
    std::string templ = (fs::temp_directory_path() / "pv-lock-XXXXXX").string();
    fs::path dir = mkdtemp(templ.data());
    fs::path file = dir / "x.lock";
    using Step = platform::ExclusiveFileLock::Step;
    {
        Step failed = Step::lock;
        auto first = platform::ExclusiveFileLock::try_acquire(file, failed);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        auto second = platform::ExclusiveFileLock::try_acquire(file, failed);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(failed, Step::lock);
        EXPECT_EQ(second.error().sys_errno, EWOULDBLOCK);
    }
    Step failed = Step::lock;
    fs::create_symlink(file, dir / "link.lock");
    auto via_link = platform::ExclusiveFileLock::try_acquire(dir / "link.lock", failed);
    ASSERT_FALSE(via_link.ok());
    EXPECT_EQ(failed, Step::open);
    fs::remove_all(dir);
}

// Whether a process waits for an flock on the file with inode `ino`
// (/proc/locks marks a waiter with "->").
bool someone_waits_on(ino_t ino) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

// A holder removes the file and lets go while another waits on it: the
// waiter ends up holding the file now at the path, never the removed one, so
// a third open cannot take the lock beside it.
TEST(ExclusiveFileLock, AWaiterOnARemovedFileLocksTheOneAtThePath) {
    std::string templ = (fs::temp_directory_path() / "pv-lock-XXXXXX").string();
    fs::path dir = mkdtemp(templ.data());
    fs::path file = dir / "x.lock";
    auto first = platform::ExclusiveFileLock::acquire(file);
    ASSERT_TRUE(first.ok());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    std::optional<pv::Result<platform::ExclusiveFileLock>> second;
    std::thread waiter([&] { second.emplace(platform::ExclusiveFileLock::acquire(file)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!someone_waits_on(st.st_ino) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(someone_waits_on(st.st_ino));
    ASSERT_EQ(unlink(file.c_str()), 0);
    { auto gone = std::move(first).value(); }
    waiter.join();
    ASSERT_TRUE(second && second->ok());
    EXPECT_TRUE(fs::exists(file));
    auto third = platform::ExclusiveFileLock::try_acquire(file);
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().sys_errno, EWOULDBLOCK);
    fs::remove_all(dir);
}

}  // namespace
