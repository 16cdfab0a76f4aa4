// Claude Code's traces in a made-up profile: live-status files, the sessions
// of the Claude desktop app, transcripts by session id and the newest
// transcript of a working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "procs/claude_live_files.h"
#include "procs/claude_projects.h"
#include "support/profile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeProfile;
using testing_support::set_modified_ms;

// The entries of a folder in the order the file system lists them.
std::vector<fs::path> listing(const fs::path& dir) {
    // Tests take the expected winner from this list instead of from name order, because the order
    // the file system gives is not fixed across platforms, and the readers under test take it as
    // it comes.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

// Of the eleven files, only full.json and nulls.json give entries. The others are dropped for a
// missing or fractional pid, a pid of 2^32 (4294967296), a negative time, a number where status
// needs text, text after the object, invalid UTF-8, or a name that does not end in lower-case
// .json.
TEST(ClaudeLiveFiles, ReadFromTheProfile) {
    FakeProfile profile;
    // No file has been written yet, so the sessions folder does not exist, and the reader must
    // give an empty map rather than fail.
    EXPECT_TRUE(procs::claude_live_sessions().empty());  // no folder yet

    struct File {
        const char* name;
        const char* text;
    };
    const File kFiles[] = {
        {"full.json",
         R"({"pid":101,"sessionId":"s-1","entrypoint":"cli","status":"busy","statusUpdatedAt":5,"extra":[1]})"},
        {"nulls.json",
         R"({"pid":102,"sessionId":null,"entrypoint":null,"status":null,"statusUpdatedAt":null})"},
        {"no-pid.json", R"({"sessionId":"s-3"})"},
        {"negative-time.json", R"({"pid":104,"statusUpdatedAt":-5})"},
        {"fraction.json", R"({"pid":105.5})"},
        {"too-big.json", R"({"pid":4294967296})"},
        {"wrong-type.json", R"({"pid":106,"status":1})"},
        {"trailing.json", R"({"pid":107} x)"},
        {"upper.JSON", R"({"pid":108})"},
        {"text.txt", R"({"pid":109})"},
        {"bad-utf8.json", "{\"pid\":110,\"status\":\"\xFF\"}"},
    };
    for (const File& f : kFiles) profile.write(std::string(".claude/sessions/") + f.name, f.text);
    // This is a directory whose name ends in .json; the reader must skip it rather than try to
    // parse it.
    fs::create_directories(profile.home() / ".claude/sessions/folder.json");
    // Where CLAUDE_CONFIG_DIR points: not read.
    profile.write_elsewhere(".claude/sessions/other.json", R"({"pid":111})");

    const procs::ClaudeLiveMap live = procs::claude_live_sessions();
    // The map is keyed by pid, so the surviving entries are found by 101 and 102 rather than by
    // file name.
    ASSERT_EQ(live.size(), 2u);
    const model::ClaudeLive& full = live.at(101);
    EXPECT_EQ(full.session_id, "s-1");
    EXPECT_EQ(full.entrypoint, "cli");
    EXPECT_EQ(full.status, "busy");
    EXPECT_EQ(full.status_updated_at, 5u);
    // A null counts as absent: the entry keeps its pid with four empty optionals. A number in
    // status, by contrast, drops the whole file.
    EXPECT_EQ(live.at(102), (model::ClaudeLive{102, {}, {}, {}, {}}));
}

// All four files name pid 7, and each carries its own file name as the session id. Each file read
// overwrites the one before, so only the last one read stays.
TEST(ClaudeLiveFiles, LaterFileWinsForOnePid) {
    FakeProfile profile;
    for (const char* name : {"a.json", "b.json", "c.json", "d.json"})
        profile.write(std::string(".claude/sessions/") + name,
                      std::string(R"({"pid":7,"sessionId":")") + name + "\"}");
    // The file listed last is the one the reader reads last, whatever its name.
    const fs::path last = listing(profile.home() / ".claude/sessions").back();
    const procs::ClaudeLiveMap live = procs::claude_live_sessions();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.at(7).session_id, last.filename().string());
}

// Matching is exact and case-sensitive. Hyphen and underscore spellings both give Cowork, and
// claude-desktop-3p is accepted while claude-desktop-3 is not, so no prefix matching is done. A
// capital letter or a trailing space gives nothing.
TEST(ClaudeEntryPoints, DesktopApps) {
    struct Row {
        const char* entrypoint;
        const char* app;  // nullptr: none
    };
    const Row kRows[] = {
        {"local-agent", "Cowork"},
        {"local_agent", "Cowork"},
        {"remote_cowork", "Cowork"},
        {"claude-desktop", "Claude Desktop"},
        {"remote_desktop", "Claude Desktop"},
        {"claude-desktop-3p", "Claude Desktop"},
        {"claude-desktop-3", nullptr},
        {"Claude-desktop", nullptr},
        {"cli", nullptr},
        {"", nullptr},
        {"claude-desktop ", nullptr},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.entrypoint);
        auto app = procs::claude_app_for_entrypoint(row.entrypoint);
        // A null app in the table means the lookup must return an empty optional; otherwise the
        // optional must hold that name.
        if (row.app == nullptr)
            EXPECT_FALSE(app);
        else
            EXPECT_EQ(app, row.app);
    }
}

// A transcript counts when it sits in a project folder with a lower-case .jsonl name, and when its
// first text entrypoint maps to an app. Its modification time must also be no more than
// kDesktopSessionAgeMs before now. The id is the sessionId string, even an empty one, and
// otherwise the file's stem.
TEST(ClaudeDesktopSessions, EntryPointsAgeAndIds) {
    FakeProfile profile;
    // The fixed now is in milliseconds, the same unit as the modification times set below.
    constexpr std::uint64_t kNow = 1'772'841'600'000;
    constexpr std::uint64_t kAge = procs::kDesktopSessionAgeMs;
    // With no projects folder at all, the scan returns an empty list instead of an error.
    EXPECT_TRUE(procs::claude_desktop_sessions(kNow).empty());  // no projects folder

    const std::string desktop = R"({"entrypoint":"claude-desktop","sessionId":"sid-)";
    struct File {
        const char* name;
        std::string text;
        std::uint64_t modified;
    };
    std::string forty_one;
    for (int i = 0; i < 40; ++i)
        forty_one += R"({"type":"user"})"
                     "\n";
    forty_one += R"({"entrypoint":"local-agent"})"
                 "\n";
    const File kFiles[] = {
        // Kept: exactly 72 hours old, and modified after now.
        {"p1/oldest-kept.jsonl",
         desktop + R"(a","cwd":"/w/a"})"
                   "\n",
         kNow - kAge},
        {"p1/too-old.jsonl",
         desktop + R"(b"})"
                   "\n",
         kNow - kAge - 1},
        {"p1/future.jsonl",
         desktop + R"(c"})"
                   "\n",
         kNow + 5000},
        // The first text entry point decides.
        {"p2/cli-first.jsonl",
         R"({"entrypoint":"cli"})"
         "\n"
         R"({"entrypoint":"claude-desktop"})"
         "\n",
         kNow},
        {"p2/after-junk.jsonl",
         "not json\n"
         R"({"entrypoint":7})"
         "\n"
         R"({"entrypoint":"local-agent","cwd":""})"
         "\r\n",
         kNow},
        {"p2/line-41.jsonl", forty_one, kNow},
        {"p2/bad-utf8-first.jsonl",
         "\xFF\n"
         R"({"entrypoint":"claude-desktop"})"
         "\n",
         kNow},
        {"p2/empty-id.jsonl", R"({"entrypoint":"remote_cowork","sessionId":""})", kNow},
        {"p2/numeric-id.jsonl", R"({"entrypoint":"claude-desktop-3p","sessionId":5})", kNow},
        {"p2/other.json", desktop + R"(d"})", kNow},
    };
    // profile.write returns the path it wrote, so each file's time is set straight after it is
    // created.
    for (const File& f : kFiles)
        set_modified_ms(profile.write(".claude/projects/" + std::string(f.name), f.text), f.modified);
    profile.write(".claude/projects/loose.jsonl", desktop + R"(e"})");  // not inside a project folder
    profile.write_elsewhere(".claude/projects/p9/x.jsonl", desktop + R"(f"})");

    std::vector<procs::AppSession> sessions = procs::claude_desktop_sessions(kNow);
    // The scan's order is not part of this check, so results are sorted by id first; the empty id
    // sorts to the front.
    std::sort(sessions.begin(), sessions.end(), [](auto& a, auto& b) { return a.id < b.id; });
    const fs::path projects = profile.home() / ".claude/projects";
    // Fields are id, transcript, cwd, title, app and updated time. after-junk keeps its empty cwd
    // as an empty string, unlike an absent cwd. after-junk also shows that a non-JSON line and a
    // numeric entrypoint are skipped, while an invalid UTF-8 first line leaves bad-utf8-first out
    // entirely. The updated time is the file's modification time, even when it lies in the future.
    const std::vector<procs::AppSession> kWant = {
        {"", projects / "p2/empty-id.jsonl", {}, {}, "Cowork", kNow},
        {"after-junk", projects / "p2/after-junk.jsonl", "", {}, "Cowork", kNow},
        {"numeric-id", projects / "p2/numeric-id.jsonl", {}, {}, "Claude Desktop", kNow},
        {"sid-a", projects / "p1/oldest-kept.jsonl", "/w/a", {}, "Claude Desktop", kNow - kAge},
        {"sid-c", projects / "p1/future.jsonl", {}, {}, "Claude Desktop", kNow + 5000},
    };
    ASSERT_EQ(sessions.size(), kWant.size());
    for (std::size_t i = 0; i < kWant.size(); ++i) {
        SCOPED_TRACE(kWant[i].transcript.filename().string());
        EXPECT_EQ(sessions[i], kWant[i]);
    }
}

// The caller owns the index from id to path. A lookup does not return an indexed path whose file
// is gone; it searches the project folders for <id>.jsonl and stores what it finds. A miss leaves
// the index unchanged.
TEST(ClaudeTranscriptById, FoundIndexedAndMoved) {
    FakeProfile profile;
    const std::string id = "0197a3c2-1111-2222-3333-444455556666";
    procs::TranscriptIndex index;
    // An empty profile gives nothing and adds nothing to the index.
    EXPECT_FALSE(procs::claude_transcript_by_id(index, id));
    EXPECT_TRUE(index.empty());

    const fs::path first = profile.write(".claude/projects/-w-a/" + id + ".jsonl", "{}\n");
    profile.write(".claude/projects/-w-a/other.jsonl", "{}\n");
    EXPECT_EQ(procs::claude_transcript_by_id(index, id), first);
    // A successful search records the path under the id, so the next lookup can start from it.
    EXPECT_EQ(index.at(id), first);

    // Moved to another project folder: the next lookup finds and stores it.
    const fs::path moved = profile.home() / ".claude/projects/-w-b" / (id + ".jsonl");
    fs::create_directories(moved.parent_path());
    fs::rename(first, moved);
    EXPECT_EQ(procs::claude_transcript_by_id(index, id), moved);
    EXPECT_EQ(index.at(id), moved);

    // Gone everywhere: nothing, and the index keeps its entry.
    fs::remove(moved);
    EXPECT_FALSE(procs::claude_transcript_by_id(index, id));
    EXPECT_EQ(index.at(id), moved);
    // The end of a scan drops it.
    index["kept"] = profile.write(".claude/projects/-w-b/kept.jsonl", "{}\n");
    // prune_missing drops every entry whose file no longer exists, here the moved path, and leaves
    // the kept file.
    procs::prune_missing(index);
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.count("kept"), 1u);

    // An id is a file name inside one folder, never a path.
    profile.write(".claude/x.jsonl", "{}\n");
    // .claude/x.jsonl sits one level above the projects folder, so "../x" would reach it if an id
    // were joined as a path. Each of these ids must give nothing instead.
    for (const char* bad : {"../x", "..", ".", "", "a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(procs::claude_transcript_by_id(index, bad));
    }
}

// The choice is among lower-case .jsonl files directly in the folder that are not in the claimed
// set and were modified no earlier than the since bound. The one with the greatest modification
// time wins, returned together with that time.
TEST(NewestProjectTranscript, ClaimsSinceAndTies) {
    FakeProfile profile;
    const fs::path folder =
        profile.home() / ".claude/projects" / procs::claude_project_name("/home/me/my app 2");
    EXPECT_EQ(folder.filename(), "-home-me-my-app-2");
    // The folder has not been created yet, so the result is empty rather than an error.
    EXPECT_FALSE(procs::newest_project_transcript(folder, {}, 0));  // no folder

    // put creates the folder on first use, writes a one-line file and sets its time in
    // milliseconds.
    auto put = [&](const char* name, std::uint64_t ms) {
        fs::path p = folder / name;
        fs::create_directories(folder);
        std::ofstream(p) << "{}\n";
        set_modified_ms(p, ms);
        return p;
    };
    const fs::path older = put("older.jsonl", 1000);
    const fs::path newest = put("newest.jsonl", 5000);
    // These two files are newer than every transcript, but they are ignored: only an exact
    // lower-case .jsonl ending counts.
    put("notes.txt", 9000);
    put("upper.JSONL", 9000);

    auto found = procs::newest_project_transcript(folder, {}, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::pair(newest, std::uint64_t{5000}));
    // Claimed by another process: never chosen, even when newer.
    EXPECT_EQ(procs::newest_project_transcript(folder, {newest}, 0)->first, older);
    // Older than the since bound: not chosen.
    EXPECT_EQ(procs::newest_project_transcript(folder, {}, 1000)->first, newest);
    // The bound is inclusive: a time of 5000 with since 5000 still qualifies.
    EXPECT_EQ(procs::newest_project_transcript(folder, {}, 5000)->first, newest);
    // With newest claimed, only older is left, and its time of 1000 is below 1001, so nothing
    // qualifies.
    EXPECT_FALSE(procs::newest_project_transcript(folder, {newest}, 1001));

    // Equal times: the one listed later wins.
    put("tie.jsonl", 5000);
    // tie.jsonl and newest.jsonl both have time 5000, so the expected path is whichever of the two
    // the listing gives last.
    fs::path last_listed;
    for (const fs::path& p : listing(folder))
        if (p.filename() == "tie.jsonl" || p.filename() == "newest.jsonl") last_listed = p;
    EXPECT_EQ(procs::newest_project_transcript(folder, {}, 0)->first, last_listed);
}

// ASCII letters and digits stay, and every other character becomes one dash. A character that
// takes several UTF-8 bytes still gives a single dash, not one per byte. An empty path gives an
// empty name, and "/" gives "-".
TEST(ClaudeProjectName, EveryOtherCharacterIsOneDash) {
    struct Row {
        const char* cwd;
        const char* name;
    };
    const Row kRows[] = {
        {"/home/me/my app 2", "-home-me-my-app-2"},
        {"/home/me/caf\xC3\xA9", "-home-me-caf-"},
        {"/w/\xF0\x9F\x98\x80x", "-w--x"},
        {"/w/a.b_c", "-w-a-b-c"},
        {"", ""},
        {"/", "-"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.cwd);
        EXPECT_EQ(procs::claude_project_name(row.cwd), row.name);
    }
}

}  // namespace
