// Pty session records: Spec, Session and Info as their readers take them and
// their writers give them.
#include "model/pty_records.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"

namespace {

using model::Info;
using model::Session;
using model::Spec;

// Shared by the Spec and Session tables. A non-empty error must equal the refusal message exactly.
struct Row {
    const char* name;
    std::string text;
    std::string error;  // empty when the text reads
};

// args reads as a list of strings and env as ordered [name, value] pairs. A value may be empty or
// contain '=', and a trailing line feed is accepted.
TEST(SpecRecord, Reads) {
    auto s = Spec::from_json_text(
        R"({"cwd":"/home/u/p","program":"/usr/bin/claude","args":["--resume","a b"],"env":[["PYRVANE_LAUNCH","x=y"],["EMPTY",""]]})"
        "\n");
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->cwd, "/home/u/p");
    EXPECT_EQ(s->program, "/usr/bin/claude");
    EXPECT_EQ(s->args, (std::vector<std::string>{"--resume", "a b"}));
    ASSERT_EQ(s->env.size(), 2u);
    EXPECT_EQ(s->env[0].name, "PYRVANE_LAUNCH");
    EXPECT_EQ(s->env[0].value, "x=y");
    EXPECT_EQ(s->env[1].value, "");
}

TEST(SpecRecord, Rules) {
    // The opening of a Spec with cwd and program already set, so each row only adds args and env.
    const std::string head = R"({"cwd":"/w","program":"/p",)";
    // Group 1 reads: unknown keys are ignored and trailing space, CR and tab are allowed. Group 2
    // fixes shape errors and their messages. Group 3 is checked after parsing: no NUL in any text,
    // and env names must be non-empty and free of '='. In spec-2.10 the head is 27 characters and
    // the rest through the closing brace reaches column 46, then a space, so the second '{' sits
    // at column 48.
    static const Row kRows[] = {
        {"spec-1.1 empty args and env", head + R"("args":[],"env":[]})", ""},
        {"spec-1.2 extra key", R"({"title":5,"cwd":"/w","program":"/p","args":[],"env":[]})", ""},
        {"spec-1.3 white space after", head + "\"args\":[],\"env\":[]} \r\n\t", ""},
        {"spec-2.1 pair of three", head + R"("args":[],"env":[["A","1","2"]]})",
         "invalid length 3, expected a tuple of size 2"},
        {"spec-2.2 pair of one", head + R"("args":[],"env":[["A"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {"spec-2.3 pair as an object", head + R"("args":[],"env":[{"A":"1"}]})",
         "invalid type: map, expected a tuple of size 2"},
        {"spec-2.4 value as a number", head + R"("args":[],"env":[["A",1]]})",
         "invalid type: integer `1`, expected a string"},
        {"spec-2.5 cwd twice", R"({"cwd":"/w","cwd":"/w","program":"/p","args":[],"env":[]})",
         "duplicate field `cwd`"},
        {"spec-2.6 env missing", head + R"("args":[]})", "missing field `env`"},
        {"spec-2.7 args null", head + R"("args":null,"env":[]})", "invalid type: null, expected a sequence"},
        {"spec-2.8 cwd null", R"({"cwd":null,"program":"/p","args":[],"env":[]})",
         "invalid type: null, expected a string"},
        {"spec-2.9 array form", R"(["/w","/p",[],[]])", "invalid type: sequence, expected struct Spec"},
        {"spec-2.10 second value", head + R"("args":[],"env":[]} {})",
         "trailing characters at line 1 column 48"},
        // No text can carry a NUL to the program, and a name must be settable.
        {"spec-3.1 NUL in an argument", head + R"("args":["a\u0000b"],"env":[]})", "`args` holds a NUL byte"},
        {"spec-3.2 NUL in cwd", R"({"cwd":"/w\u0000","program":"/p","args":[],"env":[]})",
         "`cwd` holds a NUL byte"},
        {"spec-3.3 NUL in an environment value", head + R"("args":[],"env":[["A","\u0000"]]})",
         "`env` holds a NUL byte"},
        {"spec-3.4 empty environment name", head + R"("args":[],"env":[["","1"]]})",
         "`env` holds an empty variable name"},
        {"spec-3.5 = in an environment name", head + R"("args":[],"env":[["A=B","1"]]})",
         "`env` holds a variable name with `=`"},
    };
    // An empty error means the text must read; otherwise it must be refused with exactly that
    // message.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto got = Spec::from_json_text(row.text);
        if (row.error.empty()) {
            EXPECT_TRUE(got.ok()) << got.error().message;
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

// to_json_text writes the keys as cwd, program, args, env. It escapes the quote in cwd, keeps é as
// its UTF-8 bytes rather than an escape, and gives text that reads back to the same values.
TEST(SpecRecord, Writes) {
    // Aggregate order is cwd, program, args, then env pairs.
    Spec s{"/home/u/p \"q\"", "/usr/bin/codex", {"a", "é"}, {{"K", "v"}}};
    auto text = s.to_json_text();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"cwd":"/home/u/p \"q\"","program":"/usr/bin/codex","args":["a","é"],"env":[["K","v"]]})");
    // Reading the written text back must give the same cwd and args, so the escaping and the UTF-8
    // survive a round trip.
    auto back = Spec::from_json_text(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->cwd, s.cwd);
    EXPECT_EQ(back->args, s.args);

    // A text the file could not carry unchanged is refused, not written altered.
    struct Bad {
        const char* name;
        Spec spec;
        const char* error;
    };
    // Text that is not valid UTF-8 is refused with a path message for cwd or program and a field
    // message for args. A NUL in the program is refused, and env names follow the same rules as on
    // reading. write-3 uses the length constructor because a plain literal would stop at the NUL.
    static const Bad kBad[] = {
        {"write-1 path without a Unicode form", Spec{"/w/\xff", "/p", {}, {}},
         "path contains invalid UTF-8 characters"},
        {"write-1.1 program without a Unicode form", Spec{"/w", "/p\xc3", {}, {}},
         "path contains invalid UTF-8 characters"},
        {"write-2 argument without a Unicode form", Spec{"/w", "/p", {"\xc3"}, {}},
         "`args` is not valid UTF-8"},
        {"write-3 NUL in the program", Spec{"/w", std::string("/p\0x", 4), {}, {}},
         "`program` holds a NUL byte"},
        {"write-4 empty name", Spec{"/w", "/p", {}, {{"", "v"}}}, "`env` holds an empty variable name"},
        {"write-5 name with =", Spec{"/w", "/p", {}, {{"A=", "v"}}}, "`env` holds a variable name with `=`"},
    };
    // Every row must fail, since writing altered text would change what later reads back.
    for (const auto& row : kBad) {
        SCOPED_TRACE(row.name);
        auto got = row.spec.to_json_text();
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, row.error);
    }
}

// A Session has five required keys in any order, with unknown keys ignored. The pids are u32 and
// the start times u64; session-1.1 holds both maximums. Messages name the wanted type, and empty
// text reports end of input at column 0.
TEST(SessionRecord, Rules) {
    static const Row kRows[] = {
        {"session-1.1 all keys",
         R"({"name":"a-1","hostPid":4294967295,"hostStart":18446744073709551615,"childPid":0,"childStart":0})",
         ""},
        {"session-1.2 other order, extra key",
         R"({"childStart":1,"x":[],"childPid":2,"hostStart":3,"hostPid":4,"name":"a"})", ""},
        {"session-2.1 hostStart -1", R"({"name":"a","hostPid":1,"hostStart":-1,"childPid":2,"childStart":0})",
         "invalid value: integer `-1`, expected u64"},
        {"session-2.2 hostStart 1.5",
         R"({"name":"a","hostPid":1,"hostStart":1.5,"childPid":2,"childStart":0})",
         "invalid type: floating point `1.5`, expected u64"},
        {"session-2.3 hostPid past 32 bits",
         R"({"name":"a","hostPid":4294967296,"hostStart":1,"childPid":2,"childStart":0})",
         "invalid value: integer `4294967296`, expected u32"},
        {"session-2.4 childStart missing", R"({"name":"a","hostPid":1,"hostStart":1,"childPid":2})",
         "missing field `childStart`"},
        {"session-2.5 name null", R"({"name":null,"hostPid":1,"hostStart":1,"childPid":2,"childStart":0})",
         "invalid type: null, expected a string"},
        {"session-2.6 hostPid as a text",
         R"({"name":"a","hostPid":"1","hostStart":1,"childPid":2,"childStart":0})",
         "invalid type: string, expected u32"},
        {"session-2.7 empty file", "", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto got = Session::from_json_text(row.text);
        if (row.error.empty()) {
            EXPECT_TRUE(got.ok()) << got.error().message;
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

TEST(SessionRecord, WritesInKeyOrderAndReadsBack) {
    // Aggregate order is name, host_pid, host_start, child_pid, child_start.
    Session s{"build-1", 4242, 1767225600, 4243, 1767225601};
    // The writer keeps this order rather than sorting keys, unlike the Info reply below.
    EXPECT_EQ(
        s.to_json_text(),
        R"({"name":"build-1","hostPid":4242,"hostStart":1767225600,"childPid":4243,"childStart":1767225601})");
    // Each field is compared on its own after reading back.
    auto back = Session::from_json_text(s.to_json_text());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->name, s.name);
    EXPECT_EQ(back->host_pid, s.host_pid);
    EXPECT_EQ(back->host_start, s.host_start);
    EXPECT_EQ(back->child_pid, s.child_pid);
    EXPECT_EQ(back->child_start, s.child_start);
}

// Info reads from an already parsed value, not from text. childTty may be null or missing, and
// both give nullopt. The ok key and unknown keys are ignored, and ok is not required (info-1.3).
// alive must be a boolean, and a whole float such as 5.0 is still refused as a pid.
TEST(InfoRecord, Rules) {
    struct InfoRow {
        const char* name;
        const char* json;
        // A null error means the row must read. tty is the childTty expected then.
        const char* error;  // nullptr when it reads
        std::optional<std::string> tty;
    };
    static const InfoRow kRows[] = {
        {"info-1.1 tty null", R"({"ok":true,"childPid":5,"childStart":6,"childTty":null,"alive":true})",
         nullptr, std::nullopt},
        {"info-1.2 tty missing", R"({"ok":true,"childPid":5,"childStart":6,"alive":false})", nullptr,
         std::nullopt},
        {"info-1.3 tty given", R"({"childPid":5,"childStart":6,"childTty":"pts/3","alive":true,"more":{}})",
         nullptr, "pts/3"},
        {"info-2.1 alive missing", R"({"ok":true,"childPid":5,"childStart":6})", "missing field `alive`", {}},
        {"info-2.2 negative pid",
         R"({"childPid":-5,"childStart":6,"alive":true})",
         "invalid value: integer `-5`, expected u32",
         {}},
        {"info-2.3 whole float pid",
         R"({"childPid":5.0,"childStart":6,"alive":true})",
         "invalid type: floating point `5.0`, expected u32",
         {}},
        {"info-2.4 alive as a number",
         R"({"childPid":5,"childStart":6,"alive":1})",
         "invalid type: integer `1`, expected a boolean",
         {}},
        {"info-2.5 an array", R"([5,6,null,true])", "invalid type: sequence, expected struct Info", {}},
        {"info-2.6 alive null",
         R"({"childPid":5,"childStart":6,"alive":null})",
         "invalid type: null, expected a boolean",
         {}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Parsing must succeed for every row, error rows included, because the refusals come from
        // from_value. info-2.5 is valid JSON but not an object.
        auto v = pv::json::parse(row.json);
        ASSERT_TRUE(v.ok());
        auto got = Info::from_value(*v);
        if (!row.error) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            // Every good row uses childPid 5 and childStart 6, so those are checked as fixed
            // values.
            EXPECT_EQ(got->child_pid, 5u);
            EXPECT_EQ(got->child_start, 6u);
            EXPECT_EQ(got->child_tty, row.tty);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
        }
    }
}

TEST(InfoRecord, ReplyReadsBack) {
    // Aggregate order is child_pid, child_start, child_tty, alive.
    Info none{7, 8, std::nullopt, true};
    // The compact reply has its keys in alphabetical order, adds ok:true, and writes an absent tty
    // as null.
    EXPECT_EQ(pv::json::compact(none.to_reply()),
              R"({"alive":true,"childPid":7,"childStart":8,"childTty":null,"ok":true})");
    Info tty{7, 8, "pts/1", false};
    // Going through compact text and parse again shows a reply can be read by Info::from_value.
    auto v = pv::json::parse(pv::json::compact(tty.to_reply()));
    ASSERT_TRUE(v.ok());
    auto back = Info::from_value(*v);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->child_tty, "pts/1");
    EXPECT_FALSE(back->alive);
}

}  // namespace
