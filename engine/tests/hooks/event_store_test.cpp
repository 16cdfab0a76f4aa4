// Hook event files: their names, the merge of a new event into the stored
// one, what store_event refuses, the listing with its removal of stale files,
// and the open prompt of a process.
#include "hooks/event_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "hooks/event_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentState;
using model::HookEvent;
using model::QuestionKind;
using testing_support::TempDir;

// Milliseconds in a day, the age used below to decide which event files are stale.
constexpr std::uint64_t kDayMs = 86'400'000;

HookEvent event(std::string source, AgentState state, std::uint64_t at) {
    HookEvent e;
    e.source = std::move(source);
    e.state = state;
    // A fixed session id makes every event of one source map to the same file, which the merge
    // rows rely on.
    e.session_id = "s1";
    e.at = at;
    return e;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    // Collects every entry name, folders and pipes included, to show what listing and storing left
    // behind.
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(EventPath, Names) {
    struct Row {
        const char* name;
        const char* source;
        std::optional<std::string> session_id;
        std::vector<std::uint32_t> ancestors;
        std::string want;
    };
    // The session id keeps ASCII letters, digits and '-' only: "ab_12.x" becomes "ab12x", and path
    // separators, dots, blanks and non-ASCII bytes vanish, so "../x" cannot leave the folder. Only
    // a missing id falls back to "pid" with the first ancestor (4321 of {4321, 1}), or 0 without
    // ancestors; an id filtered down to nothing gives "claude-.json", and the ancestors are not
    // used. A 100-character id is kept whole.
    const Row rows[] = {
        {"path-1.1 dropped characters", "claude", "ab_12.x", {9}, "claude-ab12x.json"},
        {"path-1.2 no session id: the parent", "codex", std::nullopt, {4321, 1}, "codex-pid4321.json"},
        {"path-1.3 no session id, no ancestors", "claude", std::nullopt, {}, "claude-pid0.json"},
        {"path-1.4 a climb out stays inside", "claude", "../x", {}, "claude-x.json"},
        {"path-1.5 separators, blanks and non-ASCII",
         "claude",
         "a/b\\c:d \xC3\xA9-E",
         {},
         "claude-abcd-E.json"},
        {"path-1.6 a hundred characters, no cut",
         "claude",
         std::string(100, 'k'),
         {},
         "claude-" + std::string(100, 'k') + ".json"},
        {"path-1.7 nothing left of the id", "claude", "./", {7}, "claude-.json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path p = hooks::event_path("/ev", row.source, row.session_id, row.ancestors);
        EXPECT_EQ(p, fs::path("/ev") / row.want);
    }
}

TEST(StoreEvent, WritesTheCompactLinePrivately) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "support" / "events";
    HookEvent e = event("claude", AgentState::NeedsInput, 1700000000000);
    e.question = "Permission to run Bash \u00b7 ls";
    e.question_kind = QuestionKind::Permission;
    e.choices = model::Choices{{}, "Don't ask again"};
    e.ancestors = {42, 7};
    ASSERT_TRUE(hooks::store_event(dir, e).ok());
    // One compact JSON line with fields in a fixed order, null for each absent optional field,
    // non-ASCII text written raw, and choices reduced to the "always" member because the first
    // member is empty.
    const std::string want =
        R"({"source":"claude","state":"needs_input","sessionId":"s1","cwd":null,"message":null,)"
        R"("question":"Permission to run Bash · ls","questionKind":"permission","questionDetail":null,)"
        R"("promptId":null,"choices":{"always":"Don't ask again"},"transcriptPath":null,"ancestors":[42,7],)"
        R"("at":1700000000000})";
    EXPECT_EQ(read_file(dir / "claude-s1.json"), want);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The folder is created owner-only (0700) and the file owner read-write (0600).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "claude-s1.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Reading the file back gives an event equal to the one stored.
    EXPECT_EQ(hooks::read_event(dir / "claude-s1.json"), e);
}

TEST(StoreEvent, Merge) {
    HookEvent permission = event("claude", AgentState::NeedsInput, 1000);
    permission.question = "Permission to run Bash \u00b7 ls";
    permission.question_kind = QuestionKind::Permission;
    permission.question_detail = "ls";
    permission.prompt_id = "0123456789abcdef";
    permission.choices = model::Choices{{}, "Don't ask again"};
    permission.cwd = "/old";
    permission.transcript_path = "/old.jsonl";
    permission.ancestors = {1};
    HookEvent stop_a = event("claude", AgentState::Waiting, 1000);
    stop_a.message = "A";
    HookEvent stop_b = event("claude", AgentState::Waiting, 2000);
    stop_b.message = "B";

    struct Row {
        const char* name;
        HookEvent stored;
        HookEvent fresh;
        HookEvent want;
    };
    // Each row stores one event, then a fresh one for the same source and session, and expects the
    // merged result. A continued Working state keeps the first time (1000, not 31000); a Waiting
    // event without a message keeps the stored message and time; events of the "codex" source, a
    // different prompt id, another question text or kind, and work after a question are all taken
    // as they come.
    const Row rows[] = {
        {"merge-1 working goes on: the first time stays", event("claude", AgentState::Working, 1000),
         event("claude", AgentState::Working, 31000), event("claude", AgentState::Working, 1000)},
        {"merge-2 idle prompt after a stop keeps its message and time", stop_a,
         event("claude", AgentState::Waiting, 5000), stop_a},
        {"merge-3 a new message replaces the old", stop_a, stop_b, stop_b},
        {"merge-4 codex never inherits", event("codex", AgentState::Working, 1000),
         event("codex", AgentState::Working, 2000), event("codex", AgentState::Working, 2000)},
        {"merge-5 a new prompt is a new question", permission,
         [&] {
             HookEvent e = permission;
             e.prompt_id = "fedcba9876543210";
             e.at = 2000;
             return e;
         }(),
         [&] {
             HookEvent e = permission;
             e.prompt_id = "fedcba9876543210";
             e.at = 2000;
             return e;
         }()},
        // Only question fields and message come over; where it ran stays the new event's.
        {"merge-6 a bare permission notification keeps the request", permission,
         [] {
             HookEvent e = event("claude", AgentState::NeedsInput, 3000);
             e.question_kind = QuestionKind::Permission;
             e.ancestors = {2};
             return e;
         }(),
         [&] {
             HookEvent e = permission;
             e.cwd.reset();
             e.transcript_path.reset();
             e.ancestors = {2};
             return e;
         }()},
        {"merge-7 another question text", permission,
         [] {
             HookEvent e = event("claude", AgentState::NeedsInput, 3000);
             e.question_kind = QuestionKind::Permission;
             e.question = "Claude needs your permission";
             return e;
         }(),
         [] {
             HookEvent e = event("claude", AgentState::NeedsInput, 3000);
             e.question_kind = QuestionKind::Permission;
             e.question = "Claude needs your permission";
             return e;
         }()},
        {"merge-8 another kind", permission,
         [] {
             HookEvent e = event("claude", AgentState::NeedsInput, 3000);
             e.question_kind = QuestionKind::Other;
             return e;
         }(),
         [] {
             HookEvent e = event("claude", AgentState::NeedsInput, 3000);
             e.question_kind = QuestionKind::Other;
             return e;
         }()},
        {"merge-9 work after a question clears it", permission, event("claude", AgentState::Working, 4000),
         event("claude", AgentState::Working, 4000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder per row keeps the rows apart.
        TempDir tmp;
        ASSERT_TRUE(hooks::store_event(tmp.path(), row.stored).ok());
        ASSERT_TRUE(hooks::store_event(tmp.path(), row.fresh).ok());
        const fs::path file = hooks::event_path(tmp.path(), row.fresh.source, "s1", {});
        EXPECT_EQ(hooks::read_event(file), row.want);
        // A merge rewrites the one file; no second file appears.
        EXPECT_EQ(names_in(tmp.path()).size(), 1u);
    }
}

TEST(StoreEvent, Refusals) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "events";
    HookEvent e = event("claude", AgentState::Working, 1);

    // 7 + 243 + 5 bytes: the longest name there is.
    e.session_id = std::string(243, 'x');
    // "claude-" is 7 bytes and ".json" 5, so a 243-byte id makes a 255-byte name, which is
    // accepted, while one byte more is refused.
    EXPECT_TRUE(hooks::store_event(dir, e).ok());
    e.session_id = std::string(244, 'x');
    pv::Status s = hooks::store_event(dir, e);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "the session id is too long for a file name");

    e.session_id = "s1";
    e.source = "../claude";
    // A source that is not a plain word is refused, not filtered like the session id.
    s = hooks::store_event(dir, e);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "the hook source is not a plain word");
    // Refused events leave no file behind, in the events folder or beside it.
    EXPECT_EQ(names_in(dir), std::set<std::string>{"claude-" + std::string(243, 'x') + ".json"});
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"events"});

    // The folder's own errors come through as they are.
    tmp.write("file", "x");
    e.source = "claude";
    // A regular file passed as the folder gives an error quoting its path.
    s = hooks::store_event(tmp.path() / "file", e);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full_text(), "\"" + (tmp.path() / "file").string() + "\" is not a folder");
}

TEST(EventFiles, StaleFilesGoUnreadableOnesStay) {
    TempDir tmp;
    const std::uint64_t now = 10 * kDayMs;
    // Each file written by put carries its own name as session id, so the listing below can be
    // checked by name.
    auto put = [&](const std::string& name, std::uint64_t at) {
        HookEvent e = event("claude", AgentState::Working, at);
        e.session_id = name;
        tmp.write(name, e.to_line());
    };
    // One millisecond past a day old is stale; exactly a day old is not.
    put("claude-old.json", now - kDayMs - 1);
    put("claude-edge.json", now - kDayMs);
    put("claude-new.json", now);
    tmp.write("claude-empty.json", "{}");
    tmp.write("claude-torn.json", R"({"source":"claude","state":"work)");
    put("claude-text.txt", now);
    put("claude-upper.JSON", now);
    put(".json", now);
    put(".claude-new.json.0123456789abcdef0123456789abcdef.pyrvane-tmp", now);
    fs::create_directory(tmp.path() / "folder.json");
    // A named pipe is opened only if the listing reads it; a blocking read would hang the test.
    ASSERT_EQ(::mkfifo((tmp.path() / "pipe.json").c_str(), 0600), 0);  // would block a plain read

    std::set<std::string> listed;
    for (const HookEvent& e : hooks::event_files(tmp.path(), now)) listed.insert(*e.session_id);
    // Only well-formed events at most a day old are listed.
    EXPECT_EQ(listed, (std::set<std::string>{"claude-edge.json", "claude-new.json"}));
    // Only the stale event file is deleted: unreadable JSON, other extensions including upper-case
    // ".JSON", the bare ".json", the hidden temporary file, the folder and the pipe are all left
    // in place.
    EXPECT_EQ(names_in(tmp.path()),
              (std::set<std::string>{"claude-edge.json", "claude-new.json", "claude-empty.json",
                                     "claude-torn.json", "claude-text.txt", "claude-upper.JSON", ".json",
                                     ".claude-new.json.0123456789abcdef0123456789abcdef.pyrvane-tmp",
                                     "folder.json", "pipe.json"}));

    // Early in the epoch nothing is stale; no folder is no events.
    EXPECT_EQ(hooks::event_files(tmp.path(), 5).size(), 2u);
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(hooks::event_files(tmp.path() / "missing", now).empty());
}

TEST(OpenPromptForPid, NewestEventOfTheProcessCounts) {
    auto ev = [](std::uint64_t at, AgentState state, std::optional<QuestionKind> kind,
                 std::optional<std::string> id, std::vector<std::uint32_t> ancestors) {
        HookEvent e = event("claude", state, at);
        e.question_kind = kind;
        e.prompt_id = std::move(id);
        e.ancestors = std::move(ancestors);
        return e;
    };
    const HookEvent old_permission =
        ev(1, AgentState::NeedsInput, QuestionKind::Permission, "p-old", {9, 77});
    struct Row {
        const char* name;
        std::vector<HookEvent> live;
        std::optional<std::string> want;
    };
    // The newest event of the process decides, with ties going to the later one in the list; its
    // prompt id is returned only if it is a NeedsInput event of kind permission, choice or plan
    // that has a prompt id. Ancestors {78, 1077} do not match 77, so a pid must match a whole
    // entry.
    const Row rows[] = {
        {"prompt-1.1 the newer of two",
         {old_permission, ev(2, AgentState::NeedsInput, QuestionKind::Choice, "p-new", {77})},
         "p-new"},
        {"prompt-1.2 newer work hides an older request",
         {ev(2, AgentState::Working, std::nullopt, std::nullopt, {77}), old_permission},
         std::nullopt},
        {"prompt-1.3 equal times: the later listed",
         {ev(1, AgentState::NeedsInput, QuestionKind::Plan, "p-first", {77}), old_permission},
         "p-old"},
        {"prompt-1.4 a plan", {ev(1, AgentState::NeedsInput, QuestionKind::Plan, "p-plan", {77})}, "p-plan"},
        {"prompt-1.5 kind other",
         {ev(1, AgentState::NeedsInput, QuestionKind::Other, "p", {77})},
         std::nullopt},
        {"prompt-1.6 no kind", {ev(1, AgentState::NeedsInput, std::nullopt, "p", {77})}, std::nullopt},
        {"prompt-1.7 no prompt id",
         {ev(1, AgentState::NeedsInput, QuestionKind::Permission, std::nullopt, {77})},
         std::nullopt},
        {"prompt-1.8 another process",
         {ev(1, AgentState::NeedsInput, QuestionKind::Permission, "p", {78, 1077})},
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Any other outcome, including a newer Working event hiding an older request, gives no
        // prompt.
        EXPECT_EQ(hooks::open_prompt_for_pid(row.live, 77), row.want);
    }
}

}  // namespace
