/*
 * Checks the session-name rule and whether a recorded host process still runs. The name must be 1
 * to 64 ASCII letters, digits or hyphens. session_alive reads a proc-style tree: a top stat file
 * with the boot time in seconds and a <pid>/stat with the process state and its start in clock
 * ticks since boot. A session counts as alive only if its name is valid, its pid is nonzero and
 * fits the process id type, that process exists and is not a zombie, and its start time matches
 * the recorded one to within a second.
 */
#include "pty/session_alive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/proc_time.h"

namespace fs = std::filesystem;

TEST(SessionName, Validity) {
    struct Row {
        const char* name;
        std::string session;
        bool valid;
    };
    // The invalid names include a trailing newline and an embedded NUL, so the rule is checked
    // over every byte, not just the printable part.
    static const Row kRows[] = {
        {"name-1.1 letters, digits, dash", "build-1", true},
        {"name-1.2 one character", "a", true},
        {"name-1.3 dash alone", "-", true},
        {"name-1.4 64 characters", std::string(64, 'x'), true},
        {"name-1.5 mixed case", "Ab-9Z", true},
        {"name-2.1 65 characters", std::string(65, 'x'), false},
        {"name-2.2 empty", "", false},
        {"name-2.3 underscore", "build_1", false},
        {"name-2.4 space", "build 1", false},
        {"name-2.5 full stop", "build.1", false},
        {"name-2.6 dot dot", "..", false},
        {"name-2.7 slash", "a/b", false},
        {"name-2.8 non-ASCII letter", "caf\xC3\xA9", false},
        {"name-2.9 NUL", std::string("a\0b", 3), false},
        {"name-2.10 newline at the end", "build\n", false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pty::valid_session_name(row.session), row.valid);
    }
}

TEST(SessionAlive, FakeProc) {
    constexpr std::uint64_t kBoot = 1'700'000'000;  // seconds since the epoch
    constexpr std::uint64_t kHostStart = kBoot + 300;
    // The start field of <pid>/stat is in ticks since boot, so the fake file writes 300 * hz. At
    // hz 100 that is 30000, which reads back as kBoot + 300 = kHostStart.
    const std::uint64_t hz = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    struct Row {
        const char* name;
        std::string session;
        std::uint32_t host_pid;
        std::uint64_t host_start;  // recorded in the session
        char state;                // of pid 4242, which started at kHostStart
        bool alive;
    };
    // A recorded time one second early still matches, but a day early does not. A pid of 2^31 +
    // 4242 is refused, not cut down to the existing 4242.
    static const Row kRows[] = {
        {"alive-1.1 host runs since the recorded second", "build-1", 4242, kHostStart, 'S', true},
        {"alive-1.2 recorded a second off", "build-1", 4242, kHostStart - 1, 'S', true},
        // After a reboot the number belongs to a process that started at another time.
        {"alive-2.1 number reused", "build-1", 4242, kHostStart - 86400, 'S', false},
        {"alive-2.2 underscore in the name", "build_1", 4242, kHostStart, 'S', false},
        {"alive-2.3 empty name", "", 4242, kHostStart, 'S', false},
        {"alive-2.4 zombie host", "build-1", 4242, kHostStart, 'Z', false},
        {"alive-2.5 no such process", "build-1", 4243, kHostStart, 'S', false},
        {"alive-2.6 pid 0", "build-1", 0, kHostStart, 'S', false},
        {"alive-2.7 pid beyond int", "build-1", 0x80000000u + 4242, kHostStart, 'S', false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // mkdtemp fills in the trailing XXXXXX in place, so it needs the string's writable buffer.
        std::string templ = (fs::temp_directory_path() / "pv-pty-XXXXXX").string();
        fs::path root = mkdtemp(templ.data());
        std::ofstream(root / "stat") << "cpu 1 2 3 4\nbtime " << kBoot << "\n";
        fs::create_directory(root / "4242");
        // The command name sits in parentheses, the state letter follows it, and the start ticks
        // are the 22nd field.
        std::ofstream(root / "4242" / "stat")
            << "4242 (pyrvane-engine) " << row.state << " 1 4242 4242 0 -1 4194560 0 0 0 0 1 1 0 0 20 0 1 0 "
            << (kHostStart - kBoot) * hz << " 1000 10 0\n";
        EXPECT_EQ(pty::session_alive(root, row.session, row.host_pid, row.host_start), row.alive);
        // Each row gets its own tree, so no row can see another row's files.
        fs::remove_all(root);
    }
}

// Without a root, the real process table is read; this test's own process stands in as the host. A
// wrong name or a start an hour later is not alive.
TEST(SessionAlive, OwnProcessAsHost) {
    auto start = pv::process_start_time(getpid());
    ASSERT_TRUE(start.has_value());
    auto pid = static_cast<std::uint32_t>(getpid());
    EXPECT_TRUE(pty::session_alive("self-1", pid, *start));
    EXPECT_FALSE(pty::session_alive("self_1", pid, *start));
    EXPECT_FALSE(pty::session_alive("self-1", pid, *start + 3600));
}
