// settings.json's record, the preferences and turns of the state file: the
// two reading paths, the written form, the hotkey lists, seeding from an
// older settings file, the recent lists and turn keys.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "model/agents/turns.h"
#include "model/prefs.h"
#include "model/settings.h"
#include "model/support.h"

namespace {

using model::Prefs;
using model::Settings;
using model_test::check_fill;
using model_test::FillRow;

// The whole default record, so that each row states only what it changes.
TEST(Settings, ReadsFromValue) {
    // Each row names a case and gives the input JSON. It then gives either a lambda that edits the
    // default record into the expected one, with a null error, or a null lambda with the exact
    // error text the read must give.
    static const FillRow<Settings> rows[] = {
        {"settings-1.1", "{}", [](Settings&) {}, nullptr},
        {"settings-1.2", "[]", [](Settings&) {}, nullptr},
        {"settings-1.3", R"({"welcome_seen": true, "theme": [1, {"a": null}], "x": 3.5, "y": {}})",
         [](Settings& s) { s.welcome_seen = true; }, nullptr},
        {"settings-1.4", "[false]", [](Settings& s) { s.notifications = false; }, nullptr},
        {"settings-1.5", R"({"Terminal": "kitty", "terminal": ""})", [](Settings&) {}, nullptr},
        {"settings-1.6", R"({"terminal": "kitty"})", [](Settings& s) { s.terminal = "kitty"; }, nullptr},
        {"settings-1.7", R"({"whisper": "/opt/whisper/bin/whisper-cli", "speech_language": ""})",
         [](Settings& s) {
             // A full path replaces the default "whisper-cli" just as it is given.
             s.whisper = "/opt/whisper/bin/whisper-cli";
             // An empty language is kept as read rather than falling back to the default "auto".
             s.speech_language = "";
         },
         nullptr},
        {"settings-1.8", R"([true, true, true, true, "xterm", false, true, "w", "m.bin", "de"])",
         [](Settings& s) {
             // Array positions follow the field order of the dump. The first element, true, equals
             // the notifications default, so only positions two to four and the seventh change the
             // record here.
             s.notify_finished = s.check_updates = s.welcome_seen = s.bus = true;
             s.terminal = "xterm";
             s.toolkit = false;
             s.whisper = "w";
             s.whisper_model = "m.bin";
             s.speech_language = "de";
         },
         nullptr},
        // The value path: the parsed object keeps the last of a repeated key.
        {"settings-1.9", R"({"bus": true, "bus": false, "toolkit": false, "toolkit": true})",
         [](Settings&) {}, nullptr},
        {"settings-2.1", R"({"terminal": null})", nullptr, "invalid type: null, expected a string"},
        {"settings-2.2", R"({"notifications": 1})", nullptr, "invalid type: integer `1`, expected a boolean"},
        {"settings-2.3", R"({"bus": "true"})", nullptr, R"(invalid type: string "true", expected a boolean)"},
        {"settings-2.4", R"({"notifications": null})", nullptr, "invalid type: null, expected a boolean"},
        {"settings-2.5", R"({"toolkit": "yes", "welcome_seen": true})", nullptr,
         R"(invalid type: string "yes", expected a boolean)"},
        {"settings-2.6", R"([true, true, true, true, "", true, true, "", "", "", 0])", nullptr,
         "invalid length 11, expected fewer elements in array"},
        {"settings-2.7", "null", nullptr, "invalid type: null, expected struct Settings"},
        {"settings-2.8", R"("welcome_seen")", nullptr,
         R"(invalid type: string "welcome_seen", expected struct Settings)"},
    };
    // check_fill runs every row; the dump below then pins the default record that every row's
    // lambda starts from.
    for (const auto& row : rows) check_fill(row);

    // All ten keys appear in field order. whisper defaults to "whisper-cli" and speech_language to
    // "auto", while terminal and whisper_model start empty.
    EXPECT_EQ(model_test::dump(Settings::default_settings()),
              R"({"notifications":true,"notify_finished":false,"check_updates":false,"welcome_seen":false,)"
              R"("terminal":"","toolkit":true,"bus":false,"whisper":"whisper-cli","whisper_model":"",)"
              R"("speech_language":"auto"})");
    // field_from_str gives a field's index in that same order: notifications is 0 and
    // speech_language, the tenth field, is 9.
    EXPECT_EQ(Settings::field_from_str("notifications"), 0u);
    EXPECT_EQ(Settings::field_from_str("speech_language"), 9u);
    // Names match case-sensitively, so "Bus" finds no field, just as "Terminal" was skipped in
    // settings-1.5.
    EXPECT_EQ(Settings::field_from_str("Bus"), std::nullopt);
}

// The text path behind Settings::load: the same keys and types, but a known
// key given twice fails, and errors say where.
TEST(Settings, ReadsFromText) {
    // Each row either names the exact error, position included, or must read with terminal set to
    // "t".
    struct Row {
        const char* name;
        const char* text;
        const char* error;  // nullptr: reads, with terminal "t"
    };
    // Columns count from 1 and point at the last character read. In text-2.1 the repeated "bus"
    // key's closing quote is column 36, and in text-2.4 the stray "{" after the object and a space
    // is column 19. Empty text reports column 0.
    static const Row rows[] = {
        {"settings-text-1.1", "{\"terminal\": \"t\"}\n", nullptr},
        {"settings-text-1.2", R"({"terminal": "t", "other": 1, "other": 2})", nullptr},
        {"settings-text-2.1", R"({"bus": true, "terminal": "t", "bus": true})",
         "duplicate field `bus` at line 1 column 36"},
        {"settings-text-2.2", R"({"terminal": null})",
         "invalid type: null, expected a string at line 1 column 17"},
        {"settings-text-2.3", "", "EOF while parsing a value at line 1 column 0"},
        {"settings-text-2.4", R"({"terminal": "t"} {})", "trailing characters at line 1 column 19"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // from_text returns a result that holds either the Settings or an error with a message.
        auto s = Settings::from_text(row.text);
        if (row.error) {
            // An ASSERT failure ends the whole test, so later rows are skipped once one row fails.
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().message, row.error);
        } else {
            ASSERT_TRUE(s.ok()) << s.error().message;
            EXPECT_EQ(s->terminal, "t");
        }
    }
}

TEST(Prefs, ReadsFromValue) {
    // These rows use the same form as the Settings table: an editing lambda with no error, or no
    // lambda with an exact error text.
    static const FillRow<Prefs> rows[] = {
        {"prefs-1.1", "{}", [](Prefs&) {}, nullptr},
        {"prefs-1.2", R"({"pill_top": 1})", [](Prefs& p) { p.pill_top = 1.0f; }, nullptr},
        {"prefs-1.3", R"({"pill_top": 0.5, "edge": {"left": null}, "welcome_step": 18446744073709551615})",
         [](Prefs& p) {
             p.pill_top = 0.5f;
             // {"left": null} is the one-key map spelling of the Left variant.
             p.edge = model::Edge::Left;
             // 18446744073709551615 is the u64 maximum, so welcome_step reads its full range
             // without loss.
             p.welcome_step = std::numeric_limits<std::uint64_t>::max();
         },
         nullptr},
        // Hotkeys read as they stand; start-up checks them against their lists.
        {"prefs-1.4", R"({"message_hotkey": "ctrl+alt+x", "point_ask_hotkey": "none"})",
         [](Prefs& p) {
             // No list check happens at read time: an unknown combination and "none" both stay as
             // written.
             p.message_hotkey = "ctrl+alt+x";
             p.point_ask_hotkey = "none";
         },
         nullptr},
        {"prefs-1.5",
         R"({"recent_folders": ["a","b","c","d","e","f","g","h","i","j","k","l"], "muted": ["x", "x"]})",
         [](Prefs& p) {
             // Reading keeps all twelve folders and the repeated mute. Only remember_folder trims
             // the list to eight, and only set_kind_muted drops copies.
             p.recent_folders = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
             p.muted = {"x", "x"};
         },
         nullptr},
        {"prefs-1.6", R"({"model_by_kind": {"claude": "opus", "codex": "o3", "claude": "sonnet"}})",
         [](Prefs& p) {
             // A key repeated inside the map keeps the later of its two values.
             p.model_by_kind = {{"claude", "sonnet"}, {"codex", "o3"}};
         },
         nullptr},
        {"prefs-1.7", R"({"bundle": null, "future_key": [1, 2]})", [](Prefs&) {}, nullptr},
        {"prefs-1.8", R"({"bundle": "C:/x", "task_folder_by_app": {"Code": "/p"}, "open_at_login": true})",
         [](Prefs& p) {
             p.bundle = "C:/x";
             p.task_folder_by_app = {{"Code", "/p"}};
             p.open_at_login = true;
         },
         nullptr},
        {"prefs-1.9", R"(["left", 0.25, true, "claude"])",
         [](Prefs& p) {
             // The array form reads edge, pill_top, open_in_terminal and task_agent as its first
             // four positions.
             p.edge = model::Edge::Left;
             p.pill_top = 0.25f;
             p.open_in_terminal = true;
             p.task_agent = "claude";
         },
         nullptr},
        {"prefs-2.1", R"({"pill_top": "0.5"})", nullptr, R"(invalid type: string "0.5", expected f32)"},
        {"prefs-2.2", R"({"pill_top": null})", nullptr, "invalid type: null, expected f32"},
        {"prefs-2.3", R"({"welcome_step": 2.0})", nullptr,
         "invalid type: floating point `2.0`, expected u64"},
        {"prefs-2.4", R"({"welcome_step": -1})", nullptr, "invalid value: integer `-1`, expected u64"},
        {"prefs-2.5", R"({"model_by_kind": {"claude": 4}})", nullptr,
         "invalid type: integer `4`, expected a string"},
        {"prefs-2.6", R"({"bundle": 3})", nullptr, "invalid type: integer `3`, expected a string"},
        {"prefs-2.7", R"({"edge": "top"})", nullptr, "unknown variant `top`, expected `left` or `right`"},
        {"prefs-2.8", R"({"muted": ["a", null]})", nullptr, "invalid type: null, expected a string"},
        {"prefs-2.9", R"({"notifications": 0})", nullptr, "invalid type: integer `0`, expected a boolean"},
        {"prefs-2.10", R"({"task_folder_by_app": []})", nullptr, "invalid type: sequence, expected a map"},
        {"prefs-2.11", R"("right")", nullptr, R"(invalid type: string "right", expected struct Prefs)"},
        {"prefs-2.12", "null", nullptr, "invalid type: null, expected struct Prefs"},
    };
    // check_fill runs every row against a default Prefs edited by that row's lambda.
    for (const auto& row : rows) check_fill(row);

    // An array of 24 elements reads like the object form; a 25th fails.
    std::string array =
        R"(["right",0.72,false,"",false,true,true,true,false,false,true,true,[],false,"ctrl+alt+space",)"
        R"("ctrl+alt+p",true,false,7,{},{},[],[],"b")";
    // Closing the array here gives the 24-element form; the second parse appends a null as a 25th
    // element.
    auto v = pv::json::parse(array + "]");
    ASSERT_TRUE(v.ok());
    auto p = Prefs::deserialize_value(*v);
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(p->welcome_step, 7u);
    EXPECT_EQ(p->bundle, "b");
    v = pv::json::parse(array + ",null]");
    ASSERT_TRUE(v.ok());
    p = Prefs::deserialize_value(*v);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message, "invalid length 25, expected fewer elements in array");

    // The fixture's text reader refuses a repeated key, but not inside a map.
    auto text = Prefs::deserialize(R"({"muted": [], "muted": []})");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message, "duplicate field `muted` at line 1 column 21");
    // Inside model_by_kind a repeated key is not refused, and the later value, "2", wins.
    text = Prefs::deserialize(R"({"model_by_kind": {"a": "1", "a": "2"}})");
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(text->model_by_kind.at("a"), "2");
}

TEST(Prefs, WrittenForm) {
    // Every field is written, with keys sorted by name, an absent bundle as null, and empty maps
    // and lists as {} and []. pill_top is an f32, so its default 0.72 prints at double width as
    // 0.7200000286102295.
    const std::string defaults =
        R"({"ask_first":false,"automatic_updates":true,"bundle":null,"bus_for_sessions":true,)"
        R"("computer_use":true,"edge":"right","message_hotkey":"ctrl+alt+space","model_by_kind":{},"muted":[],)"
        R"("notifications":true,"notify_finished":true,"open_at_login":false,"open_in_terminal":false,)"
        R"("pill_top":0.7200000286102295,"point_ask_hotkey":"ctrl+alt+p","recent_folders":[],"recent_kinds":[],)"
        R"("screenshot_new_sessions":false,"show_me":true,"task_agent":"","task_folder_by_app":{},)"
        R"("toolkit_in_sessions":false,"welcome_step":0,"welcomed":false})";
    EXPECT_EQ(pv::json::compact(Prefs::default_prefs().to_value()), defaults);

    // This starts from a default-constructed Prefs; the edits below cover an enum, a float, an
    // optional text, a map and a list.
    Prefs p;
    p.edge = model::Edge::Left;
    p.pill_top = 1.0f;
    p.bundle = "b";
    p.model_by_kind = {{"codex", "o3"}, {"claude", "opus"}};
    p.recent_kinds = {"codex", "claude"};
    p.welcome_step = 3;
    auto j = p.to_value();
    // The map comes out ordered by key even though codex was given first, while recent_kinds keeps
    // its own order.
    EXPECT_EQ(pv::json::compact(j["model_by_kind"]), R"({"claude":"opus","codex":"o3"})");
    EXPECT_EQ(pv::json::compact(j["recent_kinds"]), R"(["codex","claude"])");
    // A whole-number float still prints with a decimal point.
    EXPECT_EQ(pv::json::compact(j["pill_top"]), "1.0");
    EXPECT_EQ(pv::json::compact(j["edge"]), R"("left")");
    EXPECT_EQ(pv::json::compact(j["bundle"]), R"("b")");

    // What is written reads back as the same record.
    auto back = Prefs::deserialize_value(pv::json::parse(pv::json::compact(j)).value());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(model_test::dump(*back), model_test::dump(p));
}

TEST(Prefs, HotkeysOutsideTheirListsReset) {
    struct Row {
        const char* name;
        const char* message_in;
        const char* point_ask_in;
        const char* message_out;
        const char* point_ask_out;
    };
    // Each hotkey is checked against its own list. ctrl+alt+k passes as point_ask but resets as
    // message, and ctrl+alt+space does the opposite. Anything outside a list, including an empty
    // string or a different case, goes back to that field's default, ctrl+alt+space or ctrl+alt+p,
    // without touching the other field.
    static const Row rows[] = {
        {"hotkey-1.1", "none", "none", "none", "none"},
        {"hotkey-1.2", "ctrl+shift+space", "ctrl+alt+k", "ctrl+shift+space", "ctrl+alt+k"},
        {"hotkey-1.3", "ctrl+alt+l", "ctrl+alt+p", "ctrl+alt+l", "ctrl+alt+p"},
        {"hotkey-2.1", "ctrl+alt+x", "ctrl+alt+l", "ctrl+alt+space", "ctrl+alt+p"},
        {"hotkey-2.2", "Ctrl+Alt+Space", "", "ctrl+alt+space", "ctrl+alt+p"},
        {"hotkey-2.3", "ctrl+alt+k", "ctrl+alt+space", "ctrl+alt+space", "ctrl+alt+p"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Prefs p;
        p.message_hotkey = row.message_in;
        p.point_ask_hotkey = row.point_ask_in;
        p.reset_unknown_hotkeys();
        EXPECT_EQ(p.message_hotkey, row.message_out);
        EXPECT_EQ(p.point_ask_hotkey, row.point_ask_out);
    }
}

TEST(Prefs, SeededFromSettings) {
    Settings s;
    s.welcome_seen = true;
    s.bus = true;
    // seeded_from starts from the Prefs defaults and carries over each settings field that has a
    // counterpart.
    Prefs p = Prefs::seeded_from(s);
    Prefs want;
    // welcome_seen and bus map to welcomed and bus_for_sessions. notifications and toolkit carry
    // their Settings defaults, which are both true.
    want.welcomed = true;
    want.bus_for_sessions = true;
    want.notifications = true;
    want.toolkit_in_sessions = true;
    want.notify_finished = false;    // the Settings default, not the Prefs one
    want.automatic_updates = false;  // check_updates
    EXPECT_EQ(model_test::dump(p), model_test::dump(want));
}

TEST(Prefs, RecentListsAndMutes) {
    // Twelve folders go in directly. The first remember_folder call both moves "c" to the front
    // and trims the list to eight, dropping i through l.
    Prefs p;
    p.recent_folders = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    p.remember_folder("c");
    EXPECT_EQ(p.recent_folders, (std::vector<std::string>{"c", "a", "b", "d", "e", "f", "g", "h"}));
    // A new folder goes in front, and the eighth entry, h, falls off.
    p.remember_folder("z");
    EXPECT_EQ(p.recent_folders, (std::vector<std::string>{"z", "c", "a", "b", "d", "e", "f", "g"}));
    p.remember_folder("Z");  // case counts
    EXPECT_EQ(p.recent_folders.front(), "Z");
    EXPECT_EQ(p.recent_folders[1], "z");

    // k0 to k11 make twelve entries. Remembering k3 again moves it to the front without adding or
    // trimming, which leaves k11 second.
    for (int i = 0; i < 12; ++i) p.remember_kind("k" + std::to_string(i));
    p.remember_kind("k3");
    EXPECT_EQ(p.recent_kinds.size(), 12u);  // no limit
    EXPECT_EQ(p.recent_kinds.front(), "k3");
    EXPECT_EQ(p.recent_kinds[1], "k11");

    // Unmuting removes every copy. Muting first removes the copies and then appends one at the
    // end, so codex moves behind claude.
    p.muted = {"codex", "claude", "codex"};
    p.set_kind_muted("codex", false);
    EXPECT_EQ(p.muted, (std::vector<std::string>{"claude"}));
    p.muted = {"codex", "claude", "codex"};
    p.set_kind_muted("codex", true);
    EXPECT_EQ(p.muted, (std::vector<std::string>{"claude", "codex"}));
}

TEST(Turns, KeysAndWrittenForm) {
    struct Row {
        const char* name;
        std::optional<double> since;
        const char* key;
    };
    // Each key is the agent id, an "@", and state_since cut to a whole number. Fractions go toward
    // zero (123.9 to 123, -5.5 to -5, -0.9 to 0), a missing time or NaN gives 0, and values beyond
    // the 64-bit signed range clamp to its limits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"turn-key-1.1", 123.9, "abc@123"},
        {"turn-key-1.2", -5.5, "abc@-5"},
        {"turn-key-1.3", std::nullopt, "abc@0"},
        {"turn-key-1.4", 1714000000000.0, "abc@1714000000000"},
        {"turn-key-1.5", nan, "abc@0"},
        {"turn-key-1.6", 1e300, "abc@9223372036854775807"},
        {"turn-key-1.7", -1e300, "abc@-9223372036854775808"},
        {"turn-key-1.8", -0.9, "abc@0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::Agent a;
        a.id = "abc";
        a.state_since = row.since;
        EXPECT_EQ(model::turn_key(a), row.key);
    }

    // Only seen and dismissed are written, and seen comes out sorted (b@2, a@1 becomes a@1, b@2).
    // last_keys and primed stay out of the written form.
    model::Turns t;
    EXPECT_EQ(pv::json::compact(t.to_value()), R"({"dismissed":[],"seen":[]})");
    t.seen = {"b@2", "a@1"};
    t.dismissed = {"x@0"};
    t.last_keys = {"k@1"};
    t.primed = true;
    EXPECT_EQ(pv::json::compact(t.to_value()), R"({"dismissed":["x@0"],"seen":["a@1","b@2"]})");
}

}  // namespace
