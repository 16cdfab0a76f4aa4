// The desktop's app log: the line form, the move aside at 1,000,000 bytes,
// the folders and modes, a folder that cannot be written, and the uptime
// clock.
#include "app/app_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;
using namespace std::chrono;

// 2026-01-31T09:05:00Z
const system_clock::time_point kAt = system_clock::time_point(seconds(1'769'850'300));

TEST(AppLog, TimeForm) {
    struct Row {
        const char* name;
        system_clock::time_point at;
        const char* want;
    };
    const Row rows[] = {
        {"whole seconds: no fraction", kAt, "2026-01-31T09:05:00Z"},
        {"trailing zeros left out", kAt + milliseconds(250), "2026-01-31T09:05:00.25Z"},
        {"nine digits", kAt + nanoseconds(1), "2026-01-31T09:05:00.000000001Z"},
        {"the epoch", system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {"before the epoch", system_clock::time_point{} - milliseconds(500), "1969-12-31T23:59:59.5Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::format_log_time(row.at), row.want);
    }
}

// Missing folders are created. Each line is the time, a space, the message and a newline. The
// folder ends at mode 0700 and the file at 0600, with the permission bits masked out of st_mode.
TEST(AppLog, LinesAppendInMissingFoldersPrivately) {
    TempDir tmp;
    const auto logs = tmp.path / "local" / "Vesmark Pyrvane" / "logs";
    app::append_log_to(logs, kAt, "launch started");
    app::append_log_to(logs, kAt + milliseconds(5), "second");
    EXPECT_EQ(read_file(logs / "app.log"),
              "2026-01-31T09:05:00Z launch started\n2026-01-31T09:05:00.005Z second\n");
    struct stat st {};
    ASSERT_EQ(::stat(logs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((logs / "app.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The size is checked before the line is written. A file over 1,000,000 bytes replaces
// app-previous.log, and the line starts a new app.log. At exactly the limit the line is appended.
TEST(AppLog, MovedAsideOnlyPastTheLimit) {
    struct Row {
        const char* name;
        std::size_t size;
        bool moved;
    };
    const Row rows[] = {
        {"exactly 1,000,000 bytes are kept", 1'000'000, false},
        {"1,000,001 bytes move at the next line", 1'000'001, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        const std::string old(row.size, 'o');
        write_file(tmp.path / "app.log", old);
        write_file(tmp.path / "app-previous.log", "older");
        app::append_log_to(tmp.path, kAt, "next");
        if (row.moved) {
            EXPECT_EQ(read_file(tmp.path / "app-previous.log"), old);
            EXPECT_EQ(read_file(tmp.path / "app.log"), "2026-01-31T09:05:00Z next\n");
        } else {
            EXPECT_EQ(read_file(tmp.path / "app-previous.log"), "older");
            // The 26 bytes are the 20-character time, a space, "next" and a newline.
            EXPECT_EQ(read_file(tmp.path / "app.log").size(), row.size + 26);
        }
    }
}

// Each failure is silent: nothing is thrown, nothing is written, and whatever already stands at
// the path is left as it was.
TEST(AppLog, UnwritableFolderLosesTheLineSilently) {
    TempDir tmp;
    // A folder that cannot be made (a file stands in its way).
    write_file(tmp.path / "file", "x");
    app::append_log_to(tmp.path / "file" / "logs", kAt, "lost");
    EXPECT_EQ(read_file(tmp.path / "file"), "x");
    // An app.log that cannot be opened (a folder has its name).
    std::filesystem::create_directories(tmp.path / "logs" / "app.log");
    app::append_log_to(tmp.path / "logs", kAt, "lost");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path / "logs" / "app.log"));
    // A folder without write permission (root writes anywhere).
    if (::geteuid() != 0) {
        const auto locked = tmp.path / "locked";
        ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
        app::append_log_to(locked, kAt, "lost");
        EXPECT_FALSE(std::filesystem::exists(locked / "app.log"));
    }
}

// Ten thousand reads in a row never decrease, and the first read is not negative.
TEST(AppLog, UptimeNeverGoesBack) {
    double last = app::uptime_seconds();
    EXPECT_GE(last, 0.0);
    for (int i = 0; i < 10'000; ++i) {
        const double now = app::uptime_seconds();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
