// pyrvane-state.json: the written bytes, each member falling back alone,
// the hotkey resets at start-up, and seeding from an older settings.json when
// no state file can be read.
#include "app/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "model/support.h"
#include "support/temp_dir.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;
using model::Prefs;

// The exact bytes write_state gives for the default Prefs and empty Turns: one line with no
// spaces, keys in alphabetical order within each object. pill_top prints as 0.7200000286102295
// because the float 0.72 is widened to a double when written.
const char* const kDefaultState =
    R"({"prefs":{"ask_first":false,"automatic_updates":true,"bundle":null,"bus_for_sessions":true,)"
    R"("computer_use":true,"edge":"right","message_hotkey":"ctrl+alt+space","model_by_kind":{},"muted":[],)"
    R"("notifications":true,"notify_finished":true,"open_at_login":false,"open_in_terminal":false,)"
    R"("pill_top":0.7200000286102295,"point_ask_hotkey":"ctrl+alt+p","recent_folders":[],"recent_kinds":[],)"
    R"("screenshot_new_sessions":false,"show_me":true,"task_agent":"","task_folder_by_app":{},)"
    R"("toolkit_in_sessions":false,"welcome_step":0,"welcomed":false},"turns":{"dismissed":[],"seen":[]}})";

TEST(StateFile, DefaultBytes) {
    TempDir dir;
    // The "Vesmark Pyrvane" folder is not made here, so write_state has to create it for the
    // ASSERT to pass.
    auto path = dir.path / "Vesmark Pyrvane" / "pyrvane-state.json";
    ASSERT_TRUE(app::write_state(path, Prefs::default_prefs(), model::Turns{}).ok());
    EXPECT_EQ(read_file(path), kDefaultState);  // compact, no final line feed

    model::Turns turns;
    turns.seen = {"a@1", "b@2"};
    std::string want = kDefaultState;
    // `"seen":[]` is 9 characters, and it occurs once in the default text. Swapping it out shows
    // the seen keys written in order, with no spaces.
    want.replace(want.find(R"("seen":[])"), 9, R"("seen":["a@1","b@2"])");
    // state_text must produce the same bytes write_state puts on disk, without touching the disk.
    EXPECT_EQ(app::state_text(Prefs::default_prefs(), turns), want);
}

TEST(StateFile, MembersFallBackAlone) {
    struct Row {
        const char* name;
        const char* text;
        // The function is applied to a default-constructed Prefs to build the expected value.
        void (*want)(Prefs&);  // nullptr: the defaults
        const char* seen;      // the seen set, joined by ","
    };
    // 1.2 and 1.4 show prefs and turns falling back separately. 1.5 shows one mistyped pref
    // discarding the whole prefs object, so welcomed is lost too. 1.3 collapses a repeated seen
    // key into one. 1.8 shows the last of two "prefs" keys winning. In 1.9 and 1.10, a hotkey
    // holding neither its default nor "none" returns to its default. In 1.11, unknown keys are
    // ignored.
    static const Row rows[] = {
        {"state-1.1", R"({"prefs": {}, "turns": {}})", nullptr, ""},
        {"state-1.2", R"({"prefs": "x", "turns": {"seen": ["a@1"]}})", nullptr, "a@1"},
        {"state-1.3", R"({"turns": {"seen": ["a@1", "a@1"]}})", nullptr, "a@1"},
        {"state-1.4", R"({"prefs": {"welcomed": true}, "turns": {"seen": "a@1"}})",
         [](Prefs& p) { p.welcomed = true; }, ""},
        {"state-1.5", R"({"prefs": {"pill_top": "high", "welcomed": true}, "turns": {"seen": ["b@2"]}})",
         nullptr, "b@2"},
        {"state-1.6", "not json", nullptr, ""},
        {"state-1.7", "[1, 2]", nullptr, ""},
        {"state-1.8", R"({"prefs": {"welcomed": false}, "prefs": {"welcomed": true}})",
         [](Prefs& p) { p.welcomed = true; }, ""},
        {"state-1.9", R"({"prefs": {"message_hotkey": "ctrl+alt+x", "point_ask_hotkey": "none"}})",
         [](Prefs& p) { p.point_ask_hotkey = "none"; }, ""},
        {"state-1.10", R"({"prefs": {"message_hotkey": "none", "point_ask_hotkey": "ctrl+alt+space"}})",
         [](Prefs& p) { p.message_hotkey = "none"; }, ""},
        {"state-1.11", R"({"prefs": {"future": 1, "edge": "left"}, "extra": true})",
         [](Prefs& p) { p.edge = model::Edge::Left; }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // read_state_text works on the text alone, so these rows never need a file.
        auto state = app::read_state_text(row.text);
        Prefs want;
        if (row.want) row.want(want);
        // The two Prefs are compared through their dumps, so one check covers every member.
        EXPECT_EQ(model_test::dump(state.prefs), model_test::dump(want));
        std::string seen;
        // The keys are joined in the set's own order; each row expects at most one key, so that
        // order never matters here.
        for (const auto& k : state.turns.seen) seen += (seen.empty() ? "" : ",") + k;
        EXPECT_EQ(seen, row.seen);
        // No row holds a dismissed list, so it must always come back empty.
        EXPECT_TRUE(state.turns.dismissed.empty());
    }
}

// Each fresh TempDir has no pyrvane-state.json, so load_state has to turn to settings.json.
TEST(StateFile, SeedsFromSettingsWithoutAStateFile) {
    struct Row {
        const char* name;
        const char* settings;  // nullptr: no settings.json
        void (*want)(Prefs&);  // nullptr: the defaults
    };
    // 1.3 lacks welcome_seen and so keeps the defaults. In 1.4, 1.6, 1.8 and 1.9, a null member,
    // truncated JSON or a top-level array each leave the defaults too.
    static const Row rows[] = {
        {"seed-1.1", nullptr, nullptr},
        {"seed-1.2", R"({"welcome_seen": true, "bus": true})",
         [](Prefs& p) {
             // welcome_seen true sets welcomed. "bus": true turns on both bus_for_sessions and
             // toolkit_in_sessions. Without notification or check_updates keys, notify_finished
             // and automatic_updates are seeded false, not left at their defaults.
             p.welcomed = true;
             p.bus_for_sessions = true;
             p.toolkit_in_sessions = true;
             p.notify_finished = false;
             p.automatic_updates = false;
         }},
        {"seed-1.3", R"({"bus": true, "notifications": false})", nullptr},
        // Any value of welcome_seen allows seeding; the record must still read.
        {"seed-1.4", R"({"welcome_seen": null})", nullptr},
        {"seed-1.5",
         R"({"welcome_seen": false, "check_updates": true, "toolkit": false, "terminal": "kitty"})",
         [](Prefs& p) {
             // welcome_seen false leaves welcomed unset. check_updates true keeps
             // automatic_updates on. With no "bus" key, bus_for_sessions is false, and "toolkit":
             // false clears toolkit_in_sessions.
             p.notify_finished = false;
             p.bus_for_sessions = false;
             p.toolkit_in_sessions = false;
         }},
        {"seed-1.6", R"({"welcome_seen": true, "terminal": null})", nullptr},
        // The value path keeps the last of a repeated key.
        {"seed-1.7", R"({"welcome_seen": true, "bus": false, "bus": true})",
         [](Prefs& p) {
             // The same result as seed-1.2, because the second "bus" key is the one used.
             p.welcomed = true;
             p.bus_for_sessions = true;
             p.toolkit_in_sessions = true;
             p.notify_finished = false;
             p.automatic_updates = false;
         }},
        {"seed-1.8", "{\"welcome_seen\": true", nullptr},
        {"seed-1.9", R"([true, true, true, true])", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        auto settings = dir.path / "settings.json";
        // When settings is null, no settings.json is written at all.
        if (row.settings) write_file(settings, row.settings);
        auto state = app::load_state(dir.path / "pyrvane-state.json", settings);
        Prefs want;
        if (row.want) row.want(want);
        EXPECT_EQ(model_test::dump(state.prefs), model_test::dump(want));
        // Seeding only fills prefs; turns always start empty.
        EXPECT_TRUE(state.turns.seen.empty());
    }
}

TEST(StateFile, LoadPrefersTheStateFile) {
    TempDir dir;
    auto state_path = dir.path / "pyrvane-state.json";
    auto settings = dir.path / "settings.json";
    write_file(settings, R"({"welcome_seen": true})");

    // A state file that reads, even badly, wins over settings.json.
    write_file(state_path, "{}");
    // "{}" reads, so the defaults win even though settings.json has welcome_seen true.
    EXPECT_FALSE(app::load_state(state_path, settings).prefs.welcomed);

    Prefs p;
    p.recent_folders = {"/w"};
    model::Turns t;
    t.dismissed = {"d@1"};
    // A full round trip: a changed pref and a dismissed key come back unchanged through
    // load_state.
    ASSERT_TRUE(app::write_state(state_path, p, t).ok());
    auto back = app::load_state(state_path, settings);
    EXPECT_EQ(model_test::dump(back.prefs), model_test::dump(p));
    EXPECT_EQ(back.turns.dismissed, t.dismissed);

    // Text that is not UTF-8 cannot be read as text: seeding runs.
    write_file(state_path, "{\"prefs\": {\"task_agent\": \"\xFF\"}}");
    // The \xFF byte makes the state file unreadable, so load_state seeds from settings.json and
    // welcomed becomes true.
    EXPECT_TRUE(app::load_state(state_path, settings).prefs.welcomed);

    // A failed write leaves the old file and reports the error.
    write_file(state_path, "old");
    // Mode 0500 removes write permission on the folder, so no new file can be created in it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
    auto st = app::write_state(state_path, p, t);
    // Write permission is restored before any check can fail, so the TempDir can still be removed.
    chmod(dir.path.c_str(), 0700);
    // Root ignores permission bits and the write may succeed, so these checks only hold for other
    // users.
    if (geteuid() != 0) {
        EXPECT_FALSE(st.ok());
        EXPECT_EQ(read_file(state_path), "old");
    }
}

}  // namespace
