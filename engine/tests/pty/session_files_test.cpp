// The pty folder: descriptions written privately and used once, and the
// lister of running sessions.
#include "pty/session_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/proc_time.h"
#include "common/whole_file.h"
#include "pty/session_alive.h"

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

// Keeps only the permission bits by masking off the file type. A path that cannot be stat'ed gives
// 0, so the mode checks fail for it.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

const model::Spec kSpec{"/w", "/usr/bin/claude", {"--x"}, {{"TOKEN", "s3cr3t"}}};

// write_spec_file creates the missing folders with mode 0700 and the file with 0600. It writes the
// fields in cwd, program, args, env order, with env as name-value pairs. take_spec_file reads the
// file and deletes it, so the second take fails with the system's missing-file text after a fixed
// prefix.
TEST(SpecFile, WrittenPrivatelyAndTakenOnce) {
    TempDir tmp;
    fs::path dir = tmp.path() / "support" / "pty";
    ASSERT_TRUE(pty::write_spec_file(dir, "build-1", kSpec).ok());
    fs::path file = dir / "build-1.spec.json";
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(pv::read_whole_file(file).value(),
              R"({"cwd":"/w","program":"/usr/bin/claude","args":["--x"],"env":[["TOKEN","s3cr3t"]]})");

    auto taken = pty::take_spec_file(dir, "build-1");
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    EXPECT_EQ(taken->program, "/usr/bin/claude");
    EXPECT_FALSE(fs::exists(file));

    auto again = pty::take_spec_file(dir, "build-1");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().full_text(), "the session's description is missing: No such file or directory");
}

TEST(SpecFile, Refusals) {
    TempDir tmp;
    // Names become file names: only session names are taken.
    for (const char* name : {"", "../x", "a.b", "a/b", "a_b"}) {
        SCOPED_TRACE(name);
        auto w = pty::write_spec_file(tmp.path(), name, kSpec);
        ASSERT_FALSE(w.ok());
        EXPECT_EQ(w.error().message, "invalid session name");
        auto t = pty::take_spec_file(tmp.path(), name);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().message, "invalid session name");
    }
    // A Spec its writer refuses leaves no file.
    model::Spec bad = kSpec;
    // The writer refuses an env name containing "=" before anything is written, so no partial file
    // is left.
    bad.env.push_back({"A=B", "1"});
    auto w = pty::write_spec_file(tmp.path(), "s-1", bad);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message, "`env` holds a variable name with `=`");
    EXPECT_FALSE(fs::exists(tmp.path() / "s-1.spec.json"));

    // A description that does not read gives the reading error and stays.
    std::ofstream(tmp.path() / "s-2.spec.json") << R"({"cwd":"/w","program":"/p","args":[]})";
    auto t = pty::take_spec_file(tmp.path(), "s-2");
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message, "missing field `env`");
    EXPECT_TRUE(fs::exists(tmp.path() / "s-2.spec.json"));
}

TEST(SessionFiles, ListsRunningSessionsOnly) {
    TempDir tmp;
    auto self_start = pv::process_start_time(getpid());
    ASSERT_TRUE(self_start.has_value());
    const auto self = static_cast<std::uint32_t>(getpid());
    // This test's own pid is used as the host, so the liveness check finds a running process whose
    // start time can match.
    auto session_text = [&](const std::string& name, std::uint64_t start) {
        return model::Session{name, self, start, self, 0}.to_json_text();
    };
    ASSERT_TRUE(pty::write_session_file(tmp.path(), model::Session{"live-1", self, *self_start, self, 0}).ok());
    EXPECT_EQ(mode_of(tmp.path() / "live-1.json"), 0600u);
    struct File {
        const char* name;
        std::string text;
    };
    // Each entry fails a different rule. The name must end in lowercase ".json" but not
    // ".spec.json", the text must parse, the name must be valid, the recorded start must match the
    // host's (an hour off fails), and hostPid must be a number. The folder named folder.json is
    // not a file and is also passed over.
    const File kFiles[] = {
        // Content of a running session, but a description's name: never a session.
        {"live-2.spec.json", session_text("live-2", *self_start)},
        {"live-3.JSON", session_text("live-3", *self_start)},
        {"live-4.json.tmp", session_text("live-4", *self_start)},
        {"broken.json", "{\"name\":"},
        {"bad_name.json", session_text("bad_name", *self_start)},
        {"restarted.json", session_text("restarted", *self_start + 3600)},
        {"null.json", R"({"name":"null","hostPid":null,"hostStart":0,"childPid":0,"childStart":0})"},
    };
    for (const auto& f : kFiles) std::ofstream(tmp.path() / f.name) << f.text;
    fs::create_directory(tmp.path() / "folder.json");

    // "/proc" is the process-table root that the host check reads.
    auto sessions = pty::session_files(tmp.path(), "/proc");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "live-1");
    EXPECT_TRUE(pty::session_alive(sessions[0]));
    // Files that do not read stay where they are.
    EXPECT_TRUE(fs::exists(tmp.path() / "broken.json"));

    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(pty::session_files(tmp.path() / "missing", "/proc").empty());
    auto bad = pty::write_session_file(tmp.path(), model::Session{"a.b", self, 0, self, 0});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "invalid session name");
}

// live_session_entry judges a single path by the same rules as the lister. The padded entry holds
// a live session's JSON followed by 70000 spaces, yet it is not live, so an entry that large is
// refused.
TEST(SessionFiles, OneEntryAtATime) {
    TempDir tmp;
    auto self_start = pv::process_start_time(getpid());
    ASSERT_TRUE(self_start.has_value());
    const auto self = static_cast<std::uint32_t>(getpid());
    auto put = [&](const std::string& file, const std::string& name, std::uint64_t start) {
        fs::path p = tmp.path() / file;
        std::ofstream(p) << model::Session{name, self, start, self, 0}.to_json_text();
        return p;
    };
    struct Row {
        const char* name;
        fs::path entry;
        bool live;
    };
    const Row kRows[] = {
        {"pty-1 running host", put("work-1.json", "work-1", *self_start), true},
        {"pty-2 description", put("work-2.spec.json", "work-2", *self_start), false},
        {"pty-3 host pid reused", put("work-3.json", "work-3", *self_start - 5), false},
        {"pty-4 blank in name", put("my session.json", "my session", *self_start), false},
        {"pty-5 missing", tmp.path() / "gone.json", false},
        {"pty-6 padded",
         [&] {
             fs::path p = tmp.path() / "big.json";
             std::ofstream(p) << model::Session{"big", self, *self_start, self, 0}.to_json_text()
                              << std::string(70'000, ' ');
             return p;
         }(),
         false},
    };
    // A named pipe with no writer would make a plain open-and-read wait forever. This test only
    // finishes if both calls below pass over it without blocking.
    ASSERT_EQ(mkfifo((tmp.path() / "pipe.json").c_str(), 0600), 0);  // would block a plain read
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pty::live_session_entry(row.entry).has_value(), row.live);
    }
    EXPECT_FALSE(pty::live_session_entry(tmp.path() / "pipe.json"));
    // The folder as a whole still lists only work-1, so neither the pipe nor the refused entries
    // show up.
    auto sessions = pty::session_files(tmp.path(), "/proc");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "work-1");
}

}  // namespace
