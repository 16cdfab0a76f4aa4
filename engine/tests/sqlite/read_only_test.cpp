// Read-only queries on another program's database: rows as objects, the
// read-only and parameter checks, the row and time limits, and what a missing,
// locked or foreign file gives.
#include "sqlite/read_only.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/json/writer.h"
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
              "{\"id\":1,\"name\":\"one\",\"score\":1.5,\"data\":null,\"note\":null}\n"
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

}  // namespace
