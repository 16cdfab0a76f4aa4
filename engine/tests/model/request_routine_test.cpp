// The routine request, its command, and the routine draft's two readers and
// two writers.
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "model/request.h"
#include "model/routine_draft.h"
#include "request_rows.h"

namespace {

using model::Draft;
using model::Request;
using model::RoutineCommand;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::ReadRow;

// The eight keys a draft must carry. base_draft builds the same Draft without setting kind,
// relying on the default kind being written as "claude", as TextForm shows.
constexpr std::string_view kDraftJson =
    R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"Europe/Paris","cadence":"daily","hour":9,"minute":30})";

// weekday, model and preferences stay at their defaults: 0, unset and empty, as TextForm's output
// shows.
Draft base_draft() {
    Draft d;
    d.name = "n";
    d.prompt = "p";
    d.cwd = "/w";
    d.timezone = "Europe/Paris";
    d.cadence = "daily";
    d.hour = 9;
    d.minute = 30;
    return d;
}

// Wraps any draft text, valid or not, as the draft member of a save command with requestId r1, so
// the same draft can be read alone or nested.
std::string save_line(std::string_view draft) {
    return R"({"type":"routine","action":"save","requestId":"r1","draft":)" + std::string(draft) + "}";
}

TEST(RoutineRequests, Read) {
    // Save's fields, in order, are requestId, id, revision and draft. id and revision stay empty
    // for a new routine and are set to "rt-1" and 4 for an edit.
    RoutineCommand::Save save{"r1", {}, {}, base_draft()};
    RoutineCommand::Save save_edit{"r1", "rt-1", 4, base_draft()};
    const std::string save_plain = save_line(kDraftJson);
    // An explicit null id and revision read the same as absent ones, and these keys may come
    // before the action.
    const std::string save_nulls =
        R"({"type":"routine","id":null,"revision":null,"action":"save","requestId":"r1","draft":)" +
        std::string(kDraftJson) + "}";
    const std::string save_with_id =
        R"({"type":"routine","action":"save","requestId":"r1","id":"rt-1","revision":4,"draft":)" +
        std::string(kDraftJson) + "}";
    // The list action keeps no members, so routine-1.2's requestId, its junk and even a revision
    // of the wrong type are all skipped. Run and change require a revision and take any i64, -1
    // and 0 included. routine-1.8 shows that an empty requestId reads and that a null draft is
    // skipped for run.
    const ReadRow<Request::Routine> rows[] = {
        {"routine-1.1", R"({"type":"routine","action":"list"})", {{RoutineCommand::List{}}}},
        {"routine-1.2",
         R"({"requestId":"x","action":"list","junk":[1,{}],"type":"routine","revision":"no"})",
         {{RoutineCommand::List{}}}},
        {"routine-1.3", save_plain, {{save}}},
        {"routine-1.4", save_nulls, {{save}}},
        {"routine-1.5", save_with_id, {{save_edit}}},
        {"routine-1.6",
         R"({"type":"routine","action":"run","requestId":"r2","id":"rt-1","revision":-1})",
         {{RoutineCommand::Run{"r2", "rt-1", -1}}}},
        // The word of a change is the store's to check.
        {"routine-1.7",
         R"({"type":"routine","action":"change","requestId":"r3","id":"rt-1","revision":2,"change":"archive"})",
         {{RoutineCommand::Change{"r3", "rt-1", 2, "archive"}}}},
        {"routine-1.8",
         R"({"type":"routine","action":"run","requestId":"","id":"rt-1","revision":0,"draft":null})",
         {{RoutineCommand::Run{"", "rt-1", 0}}}},
    };
    expect_reads<Request::Routine>(rows);

    // A list command has no request id, so request_id() gives a null pointer. rows[5] is
    // routine-1.6, the run with requestId "r2".
    auto list = request_rows::read_as<Request::Routine>(R"({"type":"routine","action":"list"})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->command.action(), "list");
    EXPECT_EQ(list->command.request_id(), nullptr);
    auto run = request_rows::read_as<Request::Routine>(rows[5].line);
    ASSERT_TRUE(run && run->command.request_id());
    EXPECT_EQ(*run->command.request_id(), "r2");
}

// Action names are shown like tags: `Save` and `LIST` appear only as 4 bytes. A revision must be a
// whole number within i64: 9223372036854775808 is one past the largest i64 and fails, and so does
// 3.0.
TEST(RoutineRequests, Rejected) {
    const std::string save_null_draft = save_line("null");
    const std::string save_text_draft = save_line(R"("{}")");
    const std::string save_array_draft = save_line(R"(["n","p","/w","claude",null,"UTC","daily",1,2])");
    // The draft must be an object: null, a quoted JSON text or an array each fail (routine-4.1 to
    // 4.3). routine-4.5 fails on the integer id even though its empty draft would fail too.
    const ErrorRow rows[] = {
        {"routine-2.1", R"({"type":"routine","requestId":"r1"})", "missing field `action`"},
        {"routine-2.2", R"({"type":"routine","action":"list","action":"list"})", "duplicate field `action`"},
        {"routine-2.3", R"({"type":"routine","action":"Save"})",
         "unknown variant `<4 bytes>`, expected one of `save`, `change`, `run`, `list`"},
        {"routine-2.4", R"({"type":"routine","action":"LIST"})",
         "unknown variant `<4 bytes>`, expected one of `save`, `change`, `run`, `list`"},
        {"routine-2.5", R"({"type":"routine","action":0})",
         "invalid type: integer `0`, expected variant identifier"},
        {"routine-2.6", R"({"type":"routine","action":null})",
         "invalid type: null, expected variant identifier"},
        {"routine-2.7", R"(["routine","list"])",
         "invalid type: sequence, expected internally tagged enum Command"},
        {"routine-3.1", R"({"type":"routine","action":"run","requestId":"r","id":"rt"})",
         "missing field `revision`"},
        {"routine-3.2", R"({"type":"routine","action":"run","requestId":"r","id":"rt","revision":null})",
         "invalid type: null, expected i64"},
        {"routine-3.3", R"({"type":"routine","action":"run","requestId":"r","id":"rt","revision":3.0})",
         "invalid type: floating point `3.0`, expected i64"},
        {"routine-3.4",
         R"({"type":"routine","action":"run","requestId":"r","id":"rt","revision":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"routine-3.5", R"({"type":"routine","action":"run","requestId":"r","id":"rt","revision":"3"})",
         "invalid type: string, expected i64"},
        {"routine-3.6", R"({"type":"routine","action":"change","requestId":"r","id":"rt","revision":1})",
         "missing field `change`"},
        {"routine-3.7",
         R"({"type":"routine","action":"change","requestId":"r","revision":1,"change":"pause"})",
         "missing field `id`"},
        {"routine-3.8",
         R"({"type":"routine","action":"change","requestId":"r","id":null,"revision":1,"change":"x"})",
         "invalid type: null, expected a string"},
        {"routine-3.9", R"({"type":"routine","action":"run","id":"rt","revision":1})",
         "missing field `requestId`"},
        {"routine-3.10",
         R"({"type":"routine","action":"run","requestId":"r","id":"rt","revision":1,"revision":2})",
         "duplicate field `revision`"},
        {"routine-4.1", save_null_draft, "invalid type: null, expected struct Draft"},
        {"routine-4.2", save_text_draft, "invalid type: string, expected struct Draft"},
        {"routine-4.3", save_array_draft, "invalid type: sequence, expected struct Draft"},
        {"routine-4.4", R"({"type":"routine","action":"save","requestId":"r1"})", "missing field `draft`"},
        {"routine-4.5", R"({"type":"routine","action":"save","requestId":"r1","id":5,"draft":{}})",
         "invalid type: integer `5`, expected a string"},
    };
    expect_errors(rows);
}

// Both readers, one taking a parsed value and one taking raw text, must give the same Draft for
// every row.
TEST(RoutineDrafts, Read) {
    // Ranges are not checked on reading: hour 24, minute 75 and weekday 9 all read as given, and
    // hour accepts up to 4'294'967'295, the largest u32.
    Draft no_weekday = base_draft();
    Draft odd_ranges = base_draft();
    odd_ranges.hour = 24;
    odd_ranges.minute = 75;
    odd_ranges.weekday = 9;
    Draft full = base_draft();
    full.kind = model::AgentKind::Codex;
    full.model = "m-2";
    full.weekday = 6;
    full.preferences = "be brief";
    full.hour = 4'294'967'295u;
    // draft-1.2 lists the keys in reverse and adds a null model and an unknown "color". Both
    // extras are skipped, so it equals the plain draft.
    const struct {
        const char* name;
        std::string_view json;
        Draft want;
    } rows[] = {
        {"draft-1.1", kDraftJson, no_weekday},
        {"draft-1.2",
         R"({"minute":30,"hour":9,"cadence":"daily","timezone":"Europe/Paris","kind":"claude","cwd":"/w","prompt":"p","name":"n","model":null,"color":"red"})",
         no_weekday},
        {"draft-1.3",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"Europe/Paris","cadence":"daily","hour":24,"minute":75,"weekday":9})",
         odd_ranges},
        {"draft-1.4",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"codex","model":"m-2","timezone":"Europe/Paris","cadence":"daily","hour":4294967295,"minute":30,"weekday":6,"preferences":"be brief"})",
         full},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The value reader starts from pv::json::parse, so a syntax fault would stop here rather
        // than inside Draft.
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto d = Draft::from_value(*v);
        ASSERT_TRUE(d.ok()) << d.error().message;
        EXPECT_EQ(*d, row.want);
        auto t = Draft::from_json_text(row.json);
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_EQ(*t, row.want);
    }
}

// `Claude` is 6 bytes, so only its length is shown.
TEST(RoutineDrafts, Rejected) {
    const std::string kinds =
        "unknown variant `<6 bytes>`, expected one of `claude`, `codex`, `opencode`, `pi`, `gemini`, `grok`, "
        "`cursor`, "
        "`qwen`, `goose`, `aider`, `amp`, `copilot`, `kimi`, `droid`, `crush`, `auggie`, `muse`, `vesmark`";
    // Each row replaces or adds members of the base draft; `text` is the
    // draft's whole JSON.
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } rows[] = {
        {"draft-2.1",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":9,"minute":3,"weekday":null})",
         "invalid type: null, expected u32"},
        {"draft-2.2",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":9,"minute":3,"preferences":null})",
         "invalid type: null, expected a string"},
        {"draft-2.3",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":-1,"minute":3})",
         "invalid value: integer `-1`, expected u32"},
        {"draft-2.4",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":4294967296,"minute":3})",
         "invalid value: integer `4294967296`, expected u32"},
        {"draft-2.5",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":9.5,"minute":3})",
         "invalid type: floating point `9.5`, expected u32"},
        {"draft-2.6",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":null,"minute":3})",
         "invalid type: null, expected u32"},
        {"draft-2.7",
         R"({"name":"n","name":"m","prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":9,"minute":3})",
         "duplicate field `name`"},
        {"draft-2.8",
         R"({"name":"n","prompt":"p","kind":"claude","timezone":"UTC","cadence":"daily","minute":3})",
         "missing field `cwd`"},
        {"draft-2.9",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","cadence":"daily","hour":9,"minute":3})",
         "missing field `timezone`"},
        {"draft-2.10",
         R"({"name":null,"prompt":"p","cwd":"/w","kind":"claude","timezone":"UTC","cadence":"daily","hour":9,"minute":3})",
         "invalid type: null, expected a string"},
        {"draft-2.11",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","model":5,"timezone":"UTC","cadence":"daily","hour":9,"minute":3})",
         "invalid type: integer `5`, expected a string"},
        {"draft-2.12",
         R"({"name":"n","prompt":"p","cwd":"/w","kind":"Claude","timezone":"UTC","cadence":"daily","hour":9,"minute":3})",
         kinds},
        {"draft-2.13", "[]", "invalid type: sequence, expected struct Draft"},
    };
    // hour 4294967296 is one past the largest u32. Null is refused for weekday and preferences,
    // although model accepts it. draft-2.8 lacks both cwd and hour and names cwd.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = Draft::from_json_text(row.text);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().message, row.error);
        // The same draft inside a save command fails with the same text.
        auto r = Request::from_line(save_line(row.text));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, row.error);
    }
}

// The stored text: white space around the object reads, anything else after
// it does not.
TEST(RoutineDrafts, StoredTextAround) {
    std::string text = base_draft().to_json_text();
    EXPECT_TRUE(Draft::from_json_text(text + "\n").ok());
    EXPECT_TRUE(Draft::from_json_text(" \t\r\n" + text + " \r\n").ok());
    auto two = Draft::from_json_text(text + "\n" + text);
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error().message, "trailing characters at line 2 column 1");
    // Dropping the last byte removes the closing brace. The column depends on the text's length,
    // so only the message's start is compared; rfind at position 0 acts as a prefix test.
    auto cut = Draft::from_json_text(text.substr(0, text.size() - 1));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message.rfind("EOF while parsing an object at line 1 column ", 0), 0u);
}

TEST(RoutineDrafts, TextForm) {
    // Fields come out in a fixed order, not sorted. An unset model is written as null, and weekday
    // 0 and preferences "" are written out too.
    EXPECT_EQ(base_draft().to_json_text(),
              R"({"name":"n","prompt":"p","cwd":"/w","kind":"claude","model":null,"timezone":"Europe/Paris",)"
              R"("cadence":"daily","hour":9,"minute":30,"weekday":0,"preferences":""})");

    Draft tricky = base_draft();
    tricky.name = "say \"hi\" \\ now";
    tricky.prompt = "line1\nline2\ttab\r\x01\x1f\b\f end";
    tricky.cwd = "/home/zoë/プロジェクト";
    tricky.model = "m/1";
    tricky.kind = model::AgentKind::Vesmark;
    tricky.weekday = 6;
    tricky.preferences = "\x7f ok";
    EXPECT_EQ(tricky.to_json_text(),
              R"({"name":"say \"hi\" \\ now","prompt":"line1\nline2\ttab\r\u0001\u001f\b\f end",)"
              R"("cwd":"/home/zoë/プロジェクト","kind":"vesmark","model":"m/1","timezone":"Europe/Paris",)"
              "\"cadence\":\"daily\",\"hour\":9,\"minute\":30,\"weekday\":6,\"preferences\":\"\x7f ok\"}");
}

TEST(RoutineDrafts, RoundTrips) {
    Draft plain = base_draft();
    Draft tricky = base_draft();
    tricky.name = "say \"hi\" \\ now";
    tricky.prompt = "line1\nline2\ttab\r\x01 end";
    tricky.cwd = "/home/zoë/プロジェクト";
    // An empty model string must come back as "", distinct from the null written for an unset
    // model.
    tricky.model = "";
    tricky.kind = model::AgentKind::Vesmark;
    tricky.hour = 4'294'967'295u;
    tricky.weekday = 6;
    // preferences holds a four-byte UTF-8 character, so multi-byte text must survive both paths.
    tricky.preferences = "\xF0\x9F\x98\x80 keep";
    // Each draft goes through both paths: its text back through from_json_text, and its value form
    // compacted, parsed and read with from_value. Both must give the original back.
    for (const Draft& d : {plain, tricky}) {
        SCOPED_TRACE(d.name);
        auto text = Draft::from_json_text(d.to_json_text());
        ASSERT_TRUE(text.ok()) << text.error().message;
        EXPECT_EQ(*text, d);
        auto value = pv::json::parse(pv::json::compact(d.serialize()));
        ASSERT_TRUE(value.ok());
        auto back = Draft::from_value(*value);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, d);
    }
}

// The value form comes out with its keys sorted, "model" null when absent.
TEST(RoutineDrafts, ValueForm) {
    // The members and values match the text form; the two forms differ only in key order.
    EXPECT_EQ(pv::json::compact(base_draft().serialize()),
              R"({"cadence":"daily","cwd":"/w","hour":9,"kind":"claude","minute":30,"model":null,"name":"n",)"
              R"("preferences":"","prompt":"p","timezone":"Europe/Paris","weekday":0})");
}

}  // namespace
