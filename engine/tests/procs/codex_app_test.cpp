// The Codex app's threads from a database this test builds with SQLite: the
// 72-hour cut-off, the query's filters, the row limit and order, the rows
// that do not fit, and databases that cannot be read.
#include "procs/codex_app.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "procs/desktop_sessions.h"
#include "support/profile.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeProfile;

// Times are in milliseconds. kCutoff is the oldest updated time the query still accepts.
constexpr std::uint64_t kNow = 1'700'000'100'000;  // ms
constexpr std::uint64_t kCutoff = kNow - procs::kCodexThreadWindowMs;

// The test writes the database through its own raw SQLite connection while the code under test
// opens the same file separately. Turning off synchronous writes only speeds up the many inserts.
struct TestDb {
    sqlite3* db = nullptr;
    explicit TestDb(const fs::path& path) {
        fs::create_directories(path.parent_path());
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "pragma synchronous = off", nullptr, nullptr, nullptr);
    }
    ~TestDb() { sqlite3_close(db); }
    // ASSERT inside this helper returns only from the helper. The failure message shows SQLite's
    // error text and the statement.
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << sql;
    }
    // The columns have no declared types, so each value keeps the type of its literal. That lets
    // rows hold a text time, a fraction or a numeric id.
    void create() {
        exec(
            "create table threads(id, rollout_path, cwd, title, updated_at_ms, updated_at, archived, "
            "thread_source, source)");
    }
    // One thread; values are SQL literals.
    void thread(const std::string& id, const std::string& ms, const std::string& more = "") {
        // id must be an SQL literal, and substr drops its first and last characters to build the
        // rollout path. "'a'" gives /r/a.jsonl, while the bare 7 gives an empty middle, /r/.jsonl.
        // Every other column gets a default that passes the filters.
        std::string sql = "insert into threads values (" + id + ", '/r/" + id.substr(1, id.size() - 2) +
                          ".jsonl', '/w', 'T', " + ms + ", null, 0, 'user', 'vscode')";
        exec(sql);
        // Changes in more are applied by a second statement that finds the row by the same id
        // literal.
        if (!more.empty()) exec("update threads set " + more + " where id = " + id);
    }
};

std::vector<std::string> ids(const std::vector<procs::AppSession>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.id);
    return out;
}

// updated falls back to seconds times 1000, and a null thread_source counts as user. Sources cli,
// exec and anything starting with { are excluded. At most 50 rows come back, newest first, and the
// argument becomes the lower bound, here 0.
TEST(CodexAppThreads, QueryText) {
    EXPECT_EQ(
        procs::codex_threads_query(0),
        "select id, rollout_path, cwd, title, coalesce(updated_at_ms, updated_at * 1000) as updated from "
        "threads where archived = 0 and coalesce(updated_at_ms, updated_at * 1000) >= 0 and "
        "coalesce(thread_source, 'user') = 'user' and source not in ('cli', 'exec') and source not like "
        "'{%' order by updated desc limit 50");
}

// The rows that are left out cover each filter. before-cutoff is one millisecond too old. A null
// source fails the not-in test, as SQL comparisons with null do. The numeric id, the null rollout
// path, the text time and the fraction pass the SQL but are rejected when each row is read.
TEST(CodexAppThreads, FiltersAndCutoff) {
    FakeProfile profile;
    TestDb db(profile.home() / ".codex/state_5.sqlite");
    db.create();
    const std::string at = std::to_string(kCutoff);
    const std::string before = std::to_string(kCutoff - 1);
    db.thread("'at-cutoff'", at);
    db.thread("'before-cutoff'", before);
    db.thread("'seconds-only'", "null", "updated_at = 1700000000");  // 1,700,000,000,000 ms >= cutoff
    db.thread("'archived'", at, "archived = 1");
    db.thread("'no-thread-source'", at, "thread_source = null");
    db.thread("'sub-agent'", at, "thread_source = 'subagent'");
    db.thread("'exec'", at, "source = 'exec'");
    db.thread("'cli'", at, "source = 'cli'");
    db.thread("'json-source'", at, "source = '{\"subagent\":1}'");
    db.thread("'null-source'", at, "source = null");
    // Both the empty cwd and the null title come out absent in the session, as threads[3] shows.
    db.thread("'empty-cwd'", at, "cwd = '', title = null");
    db.thread("'null-rollout'", at, "rollout_path = null");
    db.thread("7", at);  // an id that is no text
    // 'soon' passes the >= bound, since SQLite ranks any text above any number. It is dropped
    // afterwards because updated is not an integer.
    db.thread("'text-time'", "'soon'");
    db.thread("'fraction-time'", at + ".5");
    // Where CODEX_HOME points: not read.
    TestDb decoy(profile.elsewhere() / ".codex/state_5.sqlite");
    decoy.create();
    decoy.thread("'decoy'", at);

    const std::vector<procs::AppSession> threads = procs::codex_app_threads(kNow);
    EXPECT_EQ(ids(threads),
              (std::vector<std::string>{"seconds-only", "at-cutoff", "no-thread-source", "empty-cwd"}));
    ASSERT_EQ(threads.size(), 4u);
    // The seconds-only row's updated time is its updated_at of 1,700,000,000 seconds times 1000.
    EXPECT_EQ(threads[0], (procs::AppSession{"seconds-only", "/r/seconds-only.jsonl", "/w", "T", "Codex app",
                                             1'700'000'000'000}));
    EXPECT_EQ(threads[3],
              (procs::AppSession{"empty-cwd", "/r/empty-cwd.jsonl", {}, {}, "Codex app", kCutoff}));

    // Early in 1970 the cut-off is 0.
    TestDb(profile.home() / ".codex/state_5.sqlite")
        .exec("update threads set updated_at_ms = 5 where id = 'at-cutoff'");
    EXPECT_EQ(ids(procs::codex_app_threads(kNow)).size(), 3u);
    EXPECT_EQ(ids(procs::codex_app_threads(100'000'000)),
              (std::vector<std::string>{"seconds-only", "no-thread-source", "empty-cwd", "before-cutoff",
                                        "at-cutoff"}));
}

// i*7 % 60 takes each value 0..59 once, because 7 and 60 share no factor. That gives sixty
// distinct ages, inserted out of order, of which the 50 newest must come back.
TEST(CodexAppThreads, FiftyNewestFirst) {
    FakeProfile profile;
    TestDb db(profile.home() / ".codex/state_5.sqlite");
    db.create();
    // The inserts run in one transaction so the sixty rows are written together.
    db.exec("begin");
    for (int i = 0; i < 60; ++i)
        db.thread("'t" + std::to_string(i) + "'", std::to_string(kNow - 1000 * (i * 7 % 60)));
    db.exec("commit");
    const std::vector<procs::AppSession> threads = procs::codex_app_threads(kNow);
    ASSERT_EQ(threads.size(), 50u);
    // Times are strictly decreasing because every age is distinct.
    for (std::size_t i = 1; i < threads.size(); ++i) EXPECT_GT(threads[i - 1].updated, threads[i].updated);
    EXPECT_EQ(threads.front().updated, kNow);
    EXPECT_EQ(threads.back().updated, kNow - 49'000);
}

// Each case must give an empty list rather than an error. The cases are a missing folder, a file
// that is not a database, a database without a threads table, a threads table missing queried
// columns, and a database another connection has locked.
TEST(CodexAppThreads, UnreadableDatabasesGiveNothing) {
    FakeProfile profile;
    const fs::path path = profile.home() / ".codex/state_5.sqlite";
    // No .codex folder: nothing, and no file is created.
    EXPECT_TRUE(procs::codex_app_threads(kNow).empty());
    // The reader must not open the path in a mode that creates it.
    EXPECT_FALSE(fs::exists(profile.home() / ".codex"));

    // 2048 bytes of 'x' do not form an SQLite database.
    profile.write(".codex/state_5.sqlite", std::string(2048, 'x'));
    EXPECT_TRUE(procs::codex_app_threads(kNow).empty());
    fs::remove(path);

    {
        // Each block closes its connection before the reader opens the file.
        TestDb db(path);
        db.exec("create table other(x)");
    }
    EXPECT_TRUE(procs::codex_app_threads(kNow).empty());
    {
        TestDb db(path);
        db.exec("create table threads(id, rollout_path, updated_at_ms)");
    }
    EXPECT_TRUE(procs::codex_app_threads(kNow).empty());
    fs::remove(path);

    // The app holds its write lock: an empty list within the busy time-out.
    TestDb db(path);
    db.create();
    db.thread("'a'", std::to_string(kNow));
    ASSERT_EQ(procs::codex_app_threads(kNow).size(), 1u);
    // This connection takes an exclusive lock and keeps it until the commit below. The reader must
    // give up rather than wait, which the two-second bound checks.
    db.exec("begin exclusive; update threads set title = 'x'");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(procs::codex_app_threads(kNow).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    db.exec("commit");
}

// A row is a JSON object keyed by the query's column names. id and rollout_path must be strings,
// even an empty id, and updated must be a non-negative integer. Anything other than an object is
// rejected.
TEST(ReadCodexThread, Rows) {
    struct Row {
        const char* name;
        const char* json;
        bool kept;
    };
    const Row kRows[] = {
        {"row-1 whole", R"({"id":"a","rollout_path":"/r/a.jsonl","cwd":"/w","title":"T","updated":5})", true},
        {"row-2 empty id", R"({"id":"","rollout_path":"/r","cwd":null,"title":null,"updated":0})", true},
        {"row-3 numeric id", R"({"id":1,"rollout_path":"/r","updated":5})", false},
        {"row-4 null rollout", R"({"id":"a","rollout_path":null,"updated":5})", false},
        {"row-5 negative", R"({"id":"a","rollout_path":"/r","updated":-1})", false},
        {"row-6 fraction", R"({"id":"a","rollout_path":"/r","updated":5.5})", false},
        {"row-7 text time", R"({"id":"a","rollout_path":"/r","updated":"5"})", false},
        {"row-8 null time", R"({"id":"a","rollout_path":"/r","updated":null})", false},
        {"row-9 not an object", R"(["a","/r",5])", false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto value = pv::json::parse(row.json);
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(procs::read_codex_thread(*value).has_value(), row.kept);
    }
    auto whole = procs::read_codex_thread(*pv::json::parse(kRows[0].json));
    EXPECT_EQ(*whole, (procs::AppSession{"a", "/r/a.jsonl", "/w", "T", "Codex app", 5}));
    // An empty cwd and a non-string title both become absent instead of rejecting the row.
    auto empty = procs::read_codex_thread(
        *pv::json::parse(R"({"id":"a","rollout_path":"/r","cwd":"","title":7,"updated":5})"));
    EXPECT_FALSE(empty->cwd);
    EXPECT_FALSE(empty->title);
}

}  // namespace

namespace {

// Sessions from both apps are merged and ordered by updated time, newest first. The Claude
// transcript ties with codex-tie at kNow - 500.
TEST(DesktopAppSessions, BothAppsNewestFirst) {
    FakeProfile profile;
    TestDb db(profile.home() / ".codex/state_5.sqlite");
    db.create();
    db.thread("'codex-new'", std::to_string(kNow - 10));
    db.thread("'codex-tie'", std::to_string(kNow - 500));
    const fs::path claude =
        profile.write(".claude/projects/-w/claude-tie.jsonl", R"({"entrypoint":"claude-desktop"})"
                                                              "\n");
    testing_support::set_modified_ms(claude, kNow - 500);
    // Equal times keep the listed order: Claude's sessions come first.
    EXPECT_EQ(ids(procs::desktop_app_sessions(kNow)),
              (std::vector<std::string>{"codex-new", "claude-tie", "codex-tie"}));

    std::vector<procs::AppSession> list = {{"a", "", {}, {}, "Cowork", 1},
                                           {"b", "", {}, {}, "Cowork", 3},
                                           {"c", "", {}, {}, "Cowork", 1},
                                           {"d", "", {}, {}, "Cowork", 3}};
    // The sort is stable: b stays before d and a before c, as in the input.
    procs::sort_newest_first(list);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"b", "d", "a", "c"}));
}

}  // namespace
