// Read-only queries on another program's database: rows as objects, the
// read-only and parameter checks, the row, size and time limits, what a
// missing, locked or foreign file gives, and that no file is ever created.
#include "sqlite/read_only.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A database the test writes with SQLite itself.
struct TestDb {
    sqlite3* db = nullptr;
    explicit TestDb(const fs::path& path) { sqlite3_open(path.c_str(), &db); }
    ~TestDb() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    }
};

std::string rows_text(const std::vector<pv::json::Value>& rows) {
    std::string out;
    for (const auto& r : rows) out += pv::json::compact(pv::json::to_ordered(r)) + "\n";
    return out;
}

struct ReadOnlyQuery : ::testing::Test {
    TempDir dir;
    fs::path path = dir.path() / "store.sqlite";
    void SetUp() override {
        TestDb db(path);
        db.exec(
            "create table t(id integer, name text, score real, data blob, note text);"
            "insert into t values (1, 'one', 1.5, x'00ff', null);"
            "insert into t values (-2, 'tw' || char(233), 2.0, null, 'x');");
    }
};

TEST_F(ReadOnlyQuery, RowsAreObjectsInStatementOrder) {
    auto rows = sqlite::open_read_only(path, "select id, name, score, data, note from t order by id desc");
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    EXPECT_EQ(rows_text(*rows),
              "{\"id\":1,\"name\":\"one\",\"score\":1.5,\"data\":\"\\u0000\xEF\xBF\xBD\",\"note\":null}\n"
              "{\"id\":-2,\"name\":\"tw\xC3\xA9\",\"score\":2.0,\"data\":null,\"note\":\"x\"}\n");
    EXPECT_EQ((*rows)[1].find("id")->num_kind(), pv::json::NumKind::I64);

    // Outside values go in bound, never in the text.
    const std::vector<sqlite::Param> params = {std::string("one' or '1'='1")};
    auto none = sqlite::open_read_only(path, "select id from t where name = ?", params);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    const std::vector<sqlite::Param> params2 = {std::int64_t{-2}};
    auto one = sqlite::open_read_only(path, "select name from t where id = ?1", params2);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->size(), 1u);
}

TEST_F(ReadOnlyQuery, Refusals) {
    struct Row {
        const char* name;
        const char* sql;
        std::vector<sqlite::Param> params;
        const char* error;
    };
    const Row kRows[] = {
        {"ro-1 insert", "insert into t(id) values (3)", {}, "Agent queries must be read-only"},
        {"ro-2 delete", "delete from t", {}, "Agent queries must be read-only"},
        {"ro-3 create", "create table u(x)", {}, "Agent queries must be read-only"},
        {"ro-4 two statements", "select 1; delete from t", {}, "Agent queries must be one statement"},
        {"ro-5 empty", "  ", {}, "Agent queries must be one statement"},
        {"ro-6 unfilled parameter",
         "select id from t where id = ?",
         {},
         "Agent query parameters do not match the statement"},
        {"ro-7 extra parameter",
         "select id from t",
         {std::int64_t{1}},
         "Agent query parameters do not match the statement"},
        {"ro-8 no such table", "select * from threads", {}, "no such table: threads"},
        {"ro-9 no such column", "select nope from t", {}, "no such column: nope"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto r = sqlite::open_read_only(path, row.sql, row.params);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, row.error);
    }
    // Nothing was written.
    auto rows = sqlite::open_read_only(path, "select count(*) as n from t");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows_text(*rows), "{\"n\":2}\n");
}

TEST_F(ReadOnlyQuery, RowAndTimeLimits) {
    const char* counted =
        "with recursive c(x) as (select 1 union all select x + 1 from c limit %d) select x from c";
    char sql[200];
    std::snprintf(sql, sizeof sql, counted, 4096);
    auto all = sqlite::open_read_only(path, sql);
    ASSERT_TRUE(all.ok()) << all.error().message;
    EXPECT_EQ(all->size(), 4096u);
    std::snprintf(sql, sizeof sql, counted, 4097);
    auto over = sqlite::open_read_only(path, sql);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, "Agent database query exceeded its limit");

    // A statement that never ends is stopped at the time limit.
    sqlite::Limits quick;
    quick.time_limit = std::chrono::milliseconds(100);
    auto endless = sqlite::open_read_only(
        path, "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c", {},
        quick);
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error().message, "Agent database query exceeded its limit");
}

TEST(ReadOnlyBadFiles, MissingForeignAndLocked) {
    TempDir dir;
    // No file: fails, and none is created.
    auto missing = sqlite::open_read_only(dir.path() / "none.sqlite", "select 1");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "unable to open database file");
    EXPECT_FALSE(fs::exists(dir.path() / "none.sqlite"));

    const fs::path text = dir.write("text.sqlite", std::string(4096, 'x'));
    auto foreign = sqlite::open_read_only(text, "select 1 from threads");
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().message, "file is not a database");

    // Another program holds the write lock: the query gives up after the busy time-out.
    const fs::path locked = dir.path() / "locked.sqlite";
    TestDb owner(locked);
    owner.exec("create table t(x); insert into t values (1); begin exclusive; insert into t values (2);");
    const auto before = std::chrono::steady_clock::now();
    auto busy = sqlite::open_read_only(locked, "select x from t");
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().message, "database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(3));  // never the whole query limit, never forever
    owner.exec("commit");
    auto after = sqlite::open_read_only(locked, "select x from t");
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->size(), 2u);
}

TEST_F(ReadOnlyQuery, SizeLimitAndValues) {
    // 16 MiB of blobs in all is the most a result may carry.
    const char* blobs =
        "with recursive c(x) as (select 1 union all select x + 1 from c limit %d) select zeroblob(1048576) "
        "as b "
        "from c";
    char sql[200];
    std::snprintf(sql, sizeof sql, blobs, 16);
    auto full = sqlite::open_read_only(path, sql);
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full->size(), 16u);
    EXPECT_EQ((*full)[0].find("b")->as_string(), std::string(1048576, '\0'));
    std::snprintf(sql, sizeof sql, blobs, 17);
    auto over = sqlite::open_read_only(path, sql);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, "Agent database response exceeds 16 MB");
    // SQLite itself handles no single value above the limit.
    auto huge = sqlite::open_read_only(path, "select zeroblob(16777217) as b");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message, "string or blob too big");

    // A real that is not finite reads as null.
    auto inf = sqlite::open_read_only(path, "select 1e999 as a, -1e999 as b, 0.5 as c");
    ASSERT_TRUE(inf.ok());
    EXPECT_EQ(rows_text(*inf), "{\"a\":null,\"b\":null,\"c\":0.5}\n");
}

TEST(ReadOnlyBadFiles, PathsThatAreNotText) {
    TempDir dir;
    for (const std::string& name : {std::string("a\xFF.sqlite"), std::string("a\0b", 3)}) {
        auto r = sqlite::open_read_only(dir.path().native() + "/" + name, "select 1");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Agent database path is not valid text");
    }
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(ReadOnlyBadFiles, NoFileIsCreated) {
    TempDir dir;
    // Characters that mean something in an SQLite address stay part of the name.
    const fs::path rollback = dir.path() / "a?b#c%41 d.sqlite";
    {
        TestDb owner(rollback);
        owner.exec("create table t(x); insert into t values (1);");
    }
    auto r = sqlite::open_read_only(rollback, "select x from t");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a?b#c%41 d.sqlite"});

    // A write-ahead-log database whose owner has closed it: read as it stands,
    // without the "-wal" and "-shm" files SQLite would otherwise leave behind.
    const fs::path wal = dir.path() / "wal.sqlite";
    {
        TestDb owner(wal);
        owner.exec("pragma journal_mode = wal; create table t(x); insert into t values (1), (2);");
    }
    ASSERT_EQ(names_in(dir.path()).count("wal.sqlite-wal"), 0u);
    auto closed = sqlite::open_read_only(wal, "select x from t");
    ASSERT_TRUE(closed.ok()) << closed.error().message;
    EXPECT_EQ(closed->size(), 2u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a?b#c%41 d.sqlite", "wal.sqlite"}));

    // While the owner has it open, what its log holds is read too.
    TestDb owner(wal);
    owner.exec("pragma wal_autocheckpoint = 0; insert into t values (3);");
    auto open = sqlite::open_read_only(wal, "select x from t");
    ASSERT_TRUE(open.ok()) << open.error().message;
    EXPECT_EQ(open->size(), 3u);
}

// A query on a file that a connection of this process has open (the
// engine's own database, or a second query from another thread) must leave
// that connection's locks in place: else another program that opens and
// closes the file takes itself for the last connection and deletes the log
// the connection still writes to.
TEST(ReadOnlyLocks, AQueryKeepsTheLocksOfTheProcesssOtherConnections) {
    TempDir dir;
    const fs::path path = dir.path() / "owned.sqlite";
    TestDb owner(path);
    owner.exec("pragma journal_mode = wal; create table t(x); insert into t values (1);");
    auto rows = sqlite::open_read_only(path, "select x from t");
    ASSERT_TRUE(rows.ok()) << rows.error().message;

    auto outside = [&](const char* sql) {
        return testing_support::run_process({PV_SQLITE_READER_BIN, path.string(), sql});
    };
    const auto read = outside("select count(*) from t");
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(fs::exists(path.string() + "-wal"));
    owner.exec("insert into t values (2);");
    EXPECT_EQ(outside("select count(*) from t").out, "2\n");
}

}  // namespace
