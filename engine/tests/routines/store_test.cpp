// The routines store: create once per operation, save and change at a
// revision, and the list with next and last runs.
#include "routines/store.h"

#include <gtest/gtest.h>

#include "routines/runs.h"
#include "routines_fixture.h"

namespace {

using namespace routines_test;
using date::year;

// The create operation id, which also becomes the routine's id, as the delete by kOp shows.
constexpr const char* kOp = "11111111-2222-4333-8444-555555555555";

std::string full(const pv::Status& st) { return st.ok() ? "ok" : st.error().full_text(); }
// The same flattening for a Result, so create and list answers compare the same way.
template <class T>
std::string full(const pv::Result<T>& r) {
    return r.ok() ? "ok" : r.error().full_text();
}

// Accepted forms are 32 bare hex digits, hyphens with upper-case hex, braces, and an upper-case
// URN prefix. A URN with braces, a non-hex digit, a wrong separator, short text and empty text are
// refused.
TEST(RoutineIds, UuidForms) {
    static const std::pair<const char*, bool> kRows[] = {
        {"11111111222243338444555555555555", true},
        {"11111111-2222-4333-8444-55555555AAAA", true},
        {"{11111111-2222-4333-8444-555555555555}", true},
        {"URN:uuid:11111111-2222-4333-8444-555555555555", true},
        {"urn:uuid:{11111111-2222-4333-8444-555555555555}", false},
        {"11111111-2222-4333-8444-55555555555g", false},
        {"11111111-2222-4333-8444_555555555555", false},
        {"r1", false},
        {"", false},
    };
    for (const auto& [text, want] : kRows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(routines::is_uuid_text(text), want);
    }
}

using RoutineStoreTest = RoutinesFixture;

TEST_F(RoutineStoreTest, CreateOncePerOperation) {
    const auto d = draft();
    EXPECT_EQ(full(routines::create(*store, kOp, d)), "ok");
    // Repeating a create with the same operation and the same draft is ok and still leaves one
    // row. The same operation with a different draft is refused as used.
    EXPECT_EQ(full(routines::create(*store, kOp, d)), "ok");  // the same create again
    EXPECT_EQ(one("SELECT count(*) FROM routines"), "1");
    EXPECT_EQ(one("SELECT draft FROM routines"), d.to_json_text());

    auto other = d;
    other.name = "Other";
    EXPECT_EQ(full(routines::create(*store, kOp, other)), routines::kOperationUsedText);

    // Deleted: the same create answers ok and does not bring it back.
    EXPECT_EQ(full(routines::change(*store, kOp, 1, "delete")), "ok");
    // The operation stays recorded after the delete, so repeating it answers ok without bringing
    // the routine back.
    EXPECT_EQ(full(routines::create(*store, kOp, d)), "ok");
    EXPECT_EQ(one("SELECT count(*) FROM routines"), "0");

    // Not a UUID: refused before the draft is looked at.
    auto bad = d;
    bad.cadence = "hourly";
    // The id is checked first, so "r1" gets the bad-operation text even though its cadence is also
    // bad. Neither refused create is recorded, and routine_creations still holds only kOp's entry.
    EXPECT_EQ(full(routines::create(*store, "r1", bad)), routines::kBadOperationText);
    EXPECT_EQ(full(routines::create(*store, "22222222-2222-4333-8444-555555555555", bad)),
              routines::kCadenceText);
    EXPECT_EQ(one("SELECT count(*) FROM routine_creations"), "1");
}

TEST_F(RoutineStoreTest, SaveAndChangeAtTheirRevision) {
    const std::string id = add(draft());
    auto edited = draft();
    edited.hour = 10;
    // save needs the current revision. A null revision, a future revision and an unknown id all
    // get the stale-save text, and the stored row stays unchanged.
    EXPECT_EQ(full(routines::save(*store, id, std::nullopt, edited)), routines::kStaleSaveText);
    EXPECT_EQ(full(routines::save(*store, id, 2, edited)), routines::kStaleSaveText);
    EXPECT_EQ(full(routines::save(*store, "nope", 1, edited)), routines::kStaleSaveText);
    EXPECT_EQ(one("SELECT revision || ' ' || draft FROM routines"), "1 " + draft().to_json_text());
    now += std::chrono::minutes(1);
    // A save raises the revision to 2, keeps the routine enabled and stamps changed with now.
    EXPECT_EQ(full(routines::save(*store, id, 1, edited)), "ok");
    EXPECT_EQ(one("SELECT revision || ' ' || enabled || ' ' || changed FROM routines"),
              "2 1 " + std::to_string(routines::to_millis(now)));

    // Action names are case-sensitive. Each change raises the revision (pause takes it to 3,
    // enable to 4), so a delete at 3 is stale.
    EXPECT_EQ(full(routines::change(*store, id, 2, "Pause")), routines::kUnknownActionText);
    EXPECT_EQ(full(routines::change(*store, id, 1, "pause")), routines::kStaleChangeText);
    EXPECT_EQ(full(routines::change(*store, id, 2, "pause")), "ok");
    EXPECT_EQ(one("SELECT revision || ' ' || enabled FROM routines"), "3 0");
    EXPECT_EQ(full(routines::change(*store, id, 3, "enable")), "ok");
    EXPECT_EQ(full(routines::change(*store, id, 3, "delete")), routines::kStaleChangeText);
    EXPECT_EQ(one("SELECT count(*) FROM routines"), "1");
    EXPECT_EQ(full(routines::change(*store, id, 4, "delete")), "ok");
    EXPECT_EQ(one("SELECT count(*) FROM routines"), "0");
}

TEST_F(RoutineStoreTest, ListItems) {
    // 2025-03-03 08:00 UTC: the 09:00 run is today's.
    const std::string first = add(draft());
    now += std::chrono::minutes(1);
    auto berlin = draft();
    berlin.timezone = "Europe/Berlin";
    berlin.hour = 7;
    const std::string second = add(berlin, "22222222-2222-4333-8444-555555555555");

    auto items = routines::list(*store);
    ASSERT_TRUE(items.ok()) << items.error().full_text();
    ASSERT_EQ(items->size(), 2u);
    // The routine changed last comes first; Berlin's 07:00 today has passed
    // (06:00 UTC), so its next run is tomorrow's.
    EXPECT_EQ((*items)[0].dump(),
              R"({"changed":)" + std::to_string(routines::to_millis(now)) + R"(,"draft":)" +
                  berlin.serialize().dump() +
                  R"(,"enabled":true,"error":null,"id":"22222222-2222-4333-8444-555555555555",)"
                  R"("lastRun":null,"nextRun":"2025-03-04T06:00:00+00:00","revision":1})");
    EXPECT_EQ((*items)[1]["nextRun"], "2025-03-03T09:00:00+00:00");

    // Paused: no next run, the last run and the error stay.
    ASSERT_TRUE(routines::run_now(*store, first, 1, "run-1").ok());
    ASSERT_TRUE(routines::change(*store, first, 1, "pause").ok());
    std::filesystem::remove(project());
    items = routines::list(*store);
    ASSERT_TRUE(items.ok());
    // The paused routine is listed first because its change is the newest.
    const auto& paused = (*items)[0];
    EXPECT_EQ(paused["id"], first);
    EXPECT_EQ(paused["nextRun"], nullptr);
    EXPECT_EQ(paused["error"], routines::kFolderText);
    EXPECT_EQ(paused["lastRun"].dump(),
              R"({"at":)" + std::to_string(routines::to_millis(now)) +
                  R"(,"id":"run-1","launch":"run-1","message":null,"state":"running"})");
    // Enabled with its folder gone: listed with the error, no next run.
    EXPECT_EQ((*items)[1]["error"], routines::kFolderText);
    EXPECT_EQ((*items)[1]["nextRun"], nullptr);
}

TEST_F(RoutineStoreTest, AnUnreadableStoredDraftIsMarkedNotFatal) {
    add(draft());
    // The row's draft has a number as its name. list still succeeds and marks that row with a
    // prefixed error, a null draft and no next run.
    exec("INSERT INTO routines VALUES('broken',1,'{\"name\":1}',1,0)");
    auto items = routines::list(*store);
    ASSERT_TRUE(items.ok()) << items.error().full_text();
    ASSERT_EQ(items->size(), 2u);
    const auto& broken = (*items)[1];
    EXPECT_EQ(broken["id"], "broken");
    EXPECT_EQ(broken["draft"], nullptr);
    EXPECT_EQ(broken["nextRun"], nullptr);
    const std::string error = broken["error"];
    // rfind at position 0 returning 0 checks that the error starts with the prefix.
    EXPECT_EQ(error.rfind(std::string(routines::kUnreadableDraftText) + ": ", 0), 0u) << error;
    EXPECT_EQ((*items)[0]["error"], nullptr);
}

// A run left in admitting is turned into unknown when the store is opened again, with a message
// telling the person to check the task.
TEST_F(RoutineStoreTest, OpenTurnsRunsLeftInAdmissionUnknown) {
    const std::string id = add(draft());
    exec("INSERT INTO routine_runs VALUES('r','" + id + "','k',1,'admitting','r',NULL)");
    store.reset();
    auto reopened = routines::open(db(), services());
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(one("SELECT state || ': ' || message FROM routine_runs"),
              "unknown: Pyrvane restarted during admission. Check the task before starting another run.");
}

}  // namespace
