// The routine form: its defaults under a fixed TZ, reading over the default
// form, and the computer's time zone from TZ or /etc/localtime.
#include "model/routine_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/support.h"
#include "model/time_zone.h"

namespace {

using model::Form;
using model_test::check_fill;
using model_test::dump;
using model_test::FillRow;

// Sets TZ for one test and puts the old value back.
class WithTz : public ::testing::Test {
protected:
    // Records whether TZ existed and its value before a test changes it. The separate flag lets
    // TearDown tell an unset TZ from one set to the empty string: getenv gives "" for the second,
    // and saved_ then holds "".
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (old) saved_ = old;
    }
    void TearDown() override {
        // Every test in this file reads the zone from the environment, so a TZ left behind by one
        // test would change the defaults seen by the next.
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
    }
    // A null value removes TZ, which is how FromLocaltime reaches the /etc/localtime path. It is
    // static so that test bodies can call it directly.
    static void set_tz(const char* value) {
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
    }

private:
    // Read only when had_ is true.
    std::string saved_;
    bool had_ = false;
};

using RoutineForm = WithTz;
using ComputerTimeZone = WithTz;

// default_form reads TZ when it is called, so set_tz must come first for the timezone in the dump
// to be Europe/Paris.
TEST_F(RoutineForm, DefaultForm) {
    set_tz("Europe/Paris");
    Form f = Form::default_form();
    EXPECT_EQ(
        dump(f),
        R"({"name":"","prompt":"","cwd":"","kind":"vesmark","model":"<none>","timezone":"Europe/Paris",)"
        R"("cadence":"daily","hour":9,"minute":0,"weekday":0,"preferences":"Ask before spending money, )"
        R"(sending messages, deleting files outside the project, installing apps or changing system )"
        R"(settings.","editor":{"routine_id":"<none>","routine_revision":"<none>","operation_id":"<none>",)"
        R"("models_kind":"<none>","model_searching":false,"model_filter":"","open":false}})");
    // Pins the length of the shared constant that the dump above spells out, so a change to it
    // fails here as well as in the dump.
    EXPECT_EQ(model::kDefaultRoutinePreferences.size(), 125u);
}

// A row with a null edit is expected to fail with exactly its message. Rows 1.9 and 2.10 show that
// an array is read by position: name, prompt, cwd, kind, model, timezone, cadence, hour, minute,
// weekday, preferences. Eleven places are allowed, so the twelfth element in 2.10 is rejected.
TEST_F(RoutineForm, ReadsOverTheDefaultForm) {
    set_tz("America/Los_Angeles");
    static const FillRow<Form> rows[] = {
        {"form-1.1", "{}", [](Form&) {}, nullptr},
        {"form-1.2", "[]", [](Form&) {}, nullptr},
        {"form-1.3", R"({"kind": "claude", "hour": 7})",
         [](Form& f) {
             f.kind = "claude";
             f.hour = 7;
         },
         nullptr},
        {"form-1.4", R"({"model": null})", [](Form&) {}, nullptr},
        {"form-1.5", R"({"model": "gpt-5"})", [](Form& f) { f.model = "gpt-5"; }, nullptr},
        // No range or word is checked here.
        {"form-1.6", R"({"hour": 25, "minute": 75, "weekday": 9, "cadence": "hourly", "kind": "gemini"})",
         [](Form& f) {
             f.hour = 25;
             f.minute = 75;
             f.weekday = 9;
             f.cadence = "hourly";
             f.kind = "gemini";
         },
         nullptr},
        {"form-1.7", R"({"hour": 4294967295})", [](Form& f) { f.hour = 4294967295u; }, nullptr},
        // Only a missing timezone takes the computer's.
        {"form-1.8", R"({"timezone": ""})", [](Form& f) { f.timezone = ""; }, nullptr},
        {"form-1.9", R"(["n", "p"])",
         [](Form& f) {
             f.name = "n";
             f.prompt = "p";
         },
         nullptr},
        {"form-1.10",
         R"({"name": "Standup notes", "prompt": "Summarise yesterday", "cwd": "/home/me/notes", "kind": "codex",
             "model": "o3", "timezone": "Asia/Tokyo", "cadence": "weekly", "hour": 8, "minute": 30,
             "weekday": 4, "preferences": "Never send mail."})",
         [](Form& f) {
             f.name = "Standup notes";
             f.prompt = "Summarise yesterday";
             f.cwd = "/home/me/notes";
             f.kind = "codex";
             f.model = "o3";
             f.timezone = "Asia/Tokyo";
             f.cadence = "weekly";
             f.hour = 8;
             f.minute = 30;
             f.weekday = 4;
             f.preferences = "Never send mail.";
         },
         nullptr},
        // Keys of a stored routine or of the editor never reach the editor's state.
        {"form-1.11",
         R"({"id": "r1", "revision": 3, "enabled": true, "routine_id": "r1", "open": true,
             "operation_id": "op", "name": "x"})",
         [](Form& f) { f.name = "x"; }, nullptr},

        {"form-2.1", R"({"name": null})", nullptr, "invalid type: null, expected a string"},
        {"form-2.2", R"({"model": 3})", nullptr, "invalid type: integer `3`, expected a string"},
        {"form-2.3", R"({"hour": -1})", nullptr, "invalid value: integer `-1`, expected u32"},
        {"form-2.4", R"({"hour": 9.5})", nullptr, "invalid type: floating point `9.5`, expected u32"},
        {"form-2.5", R"({"hour": 9.0})", nullptr, "invalid type: floating point `9.0`, expected u32"},
        {"form-2.6", R"({"hour": 4294967296})", nullptr, "invalid value: integer `4294967296`, expected u32"},
        {"form-2.7", R"({"weekday": "1"})", nullptr, R"(invalid type: string "1", expected u32)"},
        {"form-2.8", R"({"minute": null})", nullptr, "invalid type: null, expected u32"},
        {"form-2.9", R"({"timezone": null})", nullptr, "invalid type: null, expected a string"},
        {"form-2.10", R"(["", "", "", "vesmark", null, "", "daily", 9, 0, 0, "", "extra"])", nullptr,
         "invalid length 12, expected fewer elements in array"},
        {"form-2.11", "null", nullptr, "invalid type: null, expected struct Form"},
        {"form-2.12", R"("draft")", nullptr, R"(invalid type: string "draft", expected struct Form)"},
    };
    // The base is built after set_tz. Rows that leave timezone out must then match
    // America/Los_Angeles, and the ASSERT confirms that TZ was actually read.
    const Form base = Form::default_form();
    ASSERT_EQ(base.timezone, "America/Los_Angeles");
    for (const auto& row : rows) check_fill(row, base);
}

// visit_map_value accepts only the object form, while deserialize also fills missing keys from the
// default form and rejects a key that is given twice.
TEST_F(RoutineForm, ObjectFormAndText) {
    set_tz("Europe/Paris");
    auto v = pv::json::parse(R"({"cwd": "/srv"})");
    ASSERT_TRUE(v.ok());
    auto f = Form::visit_map_value(*v);
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(f->cwd, "/srv");
    EXPECT_EQ(f->timezone, "Europe/Paris");
    EXPECT_EQ(f->kind, "vesmark");

    auto array = pv::json::parse(R"(["n"])");
    ASSERT_TRUE(array.ok());
    // An array that the positional readers accept is refused on the map-only path.
    EXPECT_FALSE(Form::visit_map_value(*array).ok());

    // Saved view models: the same defaults, and a repeated key fails.
    auto text = Form::deserialize(R"({"hour": 6})");
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(text->hour, 6u);
    EXPECT_EQ(text->timezone, "Europe/Paris");
    EXPECT_EQ(text->preferences, model::kDefaultRoutinePreferences);
    auto twice = Form::deserialize(R"({"hour": 6, "hour": 7})");
    ASSERT_FALSE(twice.ok());
    // Column 18 of {"hour": 6, "hour": 7} is the closing quote of the second "hour" key, so the
    // error is raised as soon as that key is complete.
    EXPECT_EQ(twice.error().message, "duplicate field `hour` at line 1 column 18");

    // Index 10 is the eleventh field, the same count that makes the 12-element array in form-2.10
    // too long. A key that is not a form field gives nullopt.
    EXPECT_EQ(Form::field_from_str("preferences"), 10u);
    EXPECT_EQ(Form::field_from_str("id"), std::nullopt);
}

// Where the computer's zone cannot be found, a form without timezone gets "".
TEST_F(RoutineForm, UnknownZoneGivesEmptyTimezone) {
    // This name matches no zone, so computer_time_zone yields "" and deserialize_value copies that
    // into the missing timezone.
    set_tz("Nowhere/Atlantis");
    auto v = pv::json::parse(R"({"name": "n"})");
    ASSERT_TRUE(v.ok());
    auto f = Form::deserialize_value(*v);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->timezone, "");
    EXPECT_EQ(f->name, "n");
}

// A leading ':' and a path through zoneinfo are reduced to the zone name. The POSIX-style "UTC0",
// a file outside zoneinfo and a relative path all give "".
TEST_F(ComputerTimeZone, FromTz) {
    struct Row {
        const char* name;
        const char* tz;
        const char* want;
    };
    static const Row rows[] = {
        {"tz-1.1", "Europe/Paris", "Europe/Paris"},
        {"tz-1.2", ":Asia/Tokyo", "Asia/Tokyo"},
        {"tz-1.3", "/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {"tz-1.4", "UTC", "UTC"},
        {"tz-2.1", "Nowhere/Atlantis", ""},
        {"tz-2.2", "UTC0", ""},
        {"tz-2.3", "/etc/passwd", ""},
        {"tz-2.4", "../../etc/passwd", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // TZ changes on each row, and TearDown restores the original only once, after the last
        // row.
        set_tz(row.tz);
        EXPECT_EQ(model::computer_time_zone(), row.want);
    }
}

// Without TZ (or with an empty one) the zone is that of /etc/localtime.
TEST_F(ComputerTimeZone, FromLocaltime) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    // The test only applies on machines where /etc/localtime is a symlink.
    if (ec) GTEST_SKIP() << "/etc/localtime is not a link here";
    std::string link = target.string();
    // rfind takes the last "zoneinfo/" in the link target, and 9 is its length. For example,
    // /usr/share/zoneinfo/Europe/Paris gives Europe/Paris.
    auto at = link.rfind("zoneinfo/");
    if (at == std::string::npos) GTEST_SKIP() << "/etc/localtime points outside zoneinfo";
    std::string want = link.substr(at + 9);

    set_tz(nullptr);
    EXPECT_EQ(model::computer_time_zone(), want);
    // An empty TZ is handled like an unset one and falls back to the link.
    set_tz("");
    EXPECT_EQ(model::computer_time_zone(), want);
    // default_form takes its zone from the same lookup.
    EXPECT_EQ(Form::default_form().timezone, want);
}

}  // namespace
