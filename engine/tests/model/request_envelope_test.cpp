// The request line: its tag, the 36 wire names, the JSON text around the
// object, the array form, and the positions of the errors.
#include <gtest/gtest.h>

#include <string>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::read_as;

// Every wire name, 36 in all, in the order the env-1 rows use as variant indices: `shutdown` is 0,
// `refresh` 1, `bus.prepare` 5, `vesmark.forget` 17 and `phone.stop` 28. Each unknown-variant
// message below must end with this exact text, so adding or moving a request changes this string
// and all of those rows.
const std::string kAllNames =
    "one of `shutdown`, `refresh`, `reply`, `launch`, `computer.prepare`, `bus.prepare`, `harness.prepare`, "
    "`vesmark.session`, `toolkit.refresh`, `installed.refresh`, `models`, `history`, `keys`, `send`, "
    "`answer`, "
    "`vesmark.pair`, `vesmark.cancelPair`, `vesmark.forget`, `focus`, `attach`, `card.answer`, "
    "`task.control`, "
    "`routine`, `phone.token`, `phone.pair`, `phone.cancelPair`, `phone.decide`, `phone.revoke`, "
    "`phone.stop`, "
    "`show.start`, `show.captured`, `show.result`, `show.next`, `show.again`, `show.changed`, `show.stop`";

// Each wire name selects its own variant: a line with the name alone either
// reads as that variant or fails on a member (no position), never on the tag.
TEST(RequestEnvelope, EveryWireNameSelectsItsVariant) {
    // Position i in the name table must equal the variant index both ways: parsing the name gives
    // back i, and a line carrying that name builds a variant whose index is i.
    for (std::size_t i = 0; i < model::kRequestWireNames.size(); ++i) {
        std::string name(model::kRequestWireNames[i]);
        SCOPED_TRACE(name);
        auto idx = Request::variant_from_str(name);
        ASSERT_TRUE(idx.ok());
        EXPECT_EQ(*idx, i);
        // For `refresh` this builds {"type":"refresh"}. A variant with required members fails
        // here, and that is accepted.
        auto r = Request::from_line(R"({"type":")" + name + R"("})");
        if (r.ok()) {
            EXPECT_EQ(r->v.index(), i);
            EXPECT_EQ(r->wire_name(), name);
        } else {
            // A tag fault carries " at line ", as the env-4 rows show, so its absence means the
            // tag was accepted and only a member was missing.
            EXPECT_EQ(r.error().message.find(" at line "), std::string::npos) << r.error().message;
        }
    }
}

// A unit request keeps no members besides the tag. A requestId (even a number), unknown keys with
// deep junk, near-miss keys such as `type2` and `TYPE`, and spaces, tabs and CR/LF around the
// object are all skipped. The expected index is the name's position in the wire-name table.
TEST(RequestEnvelope, UnitRequestsIgnoreEveryOtherMember) {
    const struct {
        const char* name;
        std::string_view line;
        std::size_t index;
    } rows[] = {
        {"env-1.1", R"({"type":"refresh"})", 1},
        {"env-1.2", R"({"type":"refresh","requestId":"shell-1","zz":[{"a":1},{"b":[2,{}]}]})", 1},
        {"env-1.3", R"({"requestId":"shell-7","type":"shutdown"})", 0},
        {"env-1.4", R"({"type":"phone.stop","type2":"x","TYPE":"y","requestId":5})", 28},
        {"env-1.5", " \t{\"type\":\"bus.prepare\"}  \r", 5},
        {"env-1.6", "{\"type\":\"vesmark.forget\"}\r\n", 17},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = Request::from_line(row.line);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->v.index(), row.index);
    }
}

TEST(RequestEnvelope, TagMayStandAnywhere) {
    // Both lines carry the same three keys in opposite order, so the tag need not come first and
    // the members read the same on either side of it.
    auto first = read_as<Request::History>(R"({"type":"history","requestId":"shell-2","agentId":"a1"})");
    auto last = read_as<Request::History>(R"({"agentId":"a1","requestId":"shell-2","type":"history"})");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(*first, *last);
    EXPECT_EQ(last->request_id, "shell-2");
    EXPECT_EQ(last->agent_id, "a1");
}

// Columns count from 1 at the line's first byte and point at the offending token. A tag's value
// starts at column 9, right after {"type":, which is why every unknown-tag message here ends at
// column 9.
TEST(RequestEnvelope, BadLinesAreRejectedWithPositions) {
    const std::string names = kAllNames;
    // `Refresh` is 7 bytes and `refresh ` with its trailing blank is 8. Such names appear only by
    // their length, while a lower-case word such as `nope` is quoted as sent.
    const std::string unknown_refresh =
        "unknown variant `<7 bytes>`, expected " + names + " at line 1 column 9";
    const std::string unknown_blank =
        "unknown variant `<8 bytes>`, expected " + names + " at line 1 column 9";
    const std::string unknown_nope = "unknown variant `nope`, expected " + names + " at line 1 column 9";
    // The 26-byte tag of env-4.10 is likewise shown only by its length.
    const std::string unknown_token =
        "unknown variant `<26 bytes>`, expected " + names + " at line 1 column 9";
    // Worked columns: env-2.1 has no bytes, so EOF is at 0. env-2.3 ends at column 18, on the
    // closing quote of "shutdown". env-2.5 has its comma at 18, and the fault is reported at the
    // brace on 19. env-2.7 has its 0xFF byte at 24. In env-5.1 the first object ends at 18, so the
    // second starts at 19. In env-6.1 `tru` runs from 20 to 22, and the brace that cuts it short
    // is at 23.
    const ErrorRow rows[] = {
        // The JSON text.
        {"env-2.1", "", "EOF while parsing a value at line 1 column 0"},
        {"env-2.2", "   ", "EOF while parsing a value at line 1 column 3"},
        {"env-2.3", R"({"type":"shutdown")", "EOF while parsing an object at line 1 column 18"},
        {"env-2.4", R"({"type":"shut)", "EOF while parsing a string at line 1 column 13"},
        {"env-2.5", R"({"type":"refresh",})", "trailing comma at line 1 column 19"},
        {"env-2.6", R"({type:"refresh"})", "key must be a string at line 1 column 2"},
        {"env-2.7", "{\"type\":\"refresh\",\"x\":\"\xff\"}",
         "invalid unicode code point at line 1 column 24"},
        // The value is not an object.
        {"env-3.1", R"("shutdown")",
         "invalid type: string, expected internally tagged enum Request at line 1 column 1"},
        {"env-3.2", "5",
         "invalid type: integer `5`, expected internally tagged enum Request at line 1 column 1"},
        {"env-3.3", " true",
         "invalid type: boolean `true`, expected internally tagged enum Request at line 1 column 2"},
        {"env-3.4", "false",
         "invalid type: boolean `false`, expected internally tagged enum Request at line 1 column 1"},
        {"env-3.5", "null", "invalid type: null, expected internally tagged enum Request at line 1 column 1"},
        // The tag.
        {"env-4.1", "{}", "missing field `type` at line 1 column 1"},
        {"env-4.2", R"({"requestId":"shell-1","agentId":"a1"})", "missing field `type` at line 1 column 1"},
        {"env-4.3", R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 9"},
        {"env-4.4", R"({"type":5})",
         "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {"env-4.5", R"({"type":["reply"]})",
         "invalid type: sequence, expected variant identifier at line 1 column 9"},
        {"env-4.6", R"({"type":"Refresh"})", unknown_refresh},
        {"env-4.7", R"({"type":"refresh "})", unknown_blank},
        {"env-4.8", R"({"type":"refresh","type":"refresh"})", "duplicate field `type` at line 1 column 19"},
        {"env-4.9", R"({"type":"refresh","type":"shutdown"})", "duplicate field `type` at line 1 column 19"},
        // A secret sent as the tag never reaches the error text.
        {"env-4.10", R"({"type":"sk_live/9f8e7d6c5b4a3+21=="})", unknown_token},
        // After the object.
        {"env-5.1", R"({"type":"refresh"}{"type":"shutdown"})", "trailing characters at line 1 column 19"},
        {"env-5.2", R"({"type":"shutdown"} x)", "trailing characters at line 1 column 21"},
        // The JSON text is read whole before the tag, and the variant is
        // built before the text after it is looked at.
        {"env-6.1", R"({"type":"nope","x":tru})", "expected ident at line 1 column 23"},
        {"env-6.2", R"({"type":"nope"} x)", unknown_nope},
        {"env-6.3", R"({"type":"reply"} x)", "missing field `requestId`"},
    };
    // ErrorRow keeps views: the texts above live until the loop ends.
    expect_errors(rows);
}

// Arrays and objects nest at most 127 levels, the line's object included.
TEST(RequestEnvelope, NestingLimit) {
    // The prefix {"type":"refresh","x": is 22 bytes. Then come `inner` opening brackets, closed at
    // once, and finally the object's own brace.
    auto line = [](int inner) {
        return R"({"type":"refresh","x":)" + std::string(inner, '[') + std::string(inner, ']') + "}";
    };
    // 126 brackets plus the object make 127 levels, the most allowed.
    EXPECT_TRUE(Request::from_line(line(126)).ok());
    // With 127 brackets the last `[` sits at column 22 + 127 = 149 and opens the 128th level,
    // where reading stops.
    auto r = Request::from_line(line(127));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 149");
}

// The array form: the wire name first, then the variant's values in field
// order. Tag faults carry positions; length and member faults do not.
TEST(RequestEnvelope, ArrayForm) {
    // The same Reply written by key and by position must compare equal. The array holds the tag,
    // requestId, agentId and text, in that order.
    auto by_key =
        read_as<Request::Reply>(R"({"type":"reply","requestId":"shell-1","agentId":"a1","text":"hello"})");
    auto by_pos = read_as<Request::Reply>(R"(["reply","shell-1","a1","hello"])");
    ASSERT_TRUE(by_key && by_pos);
    EXPECT_EQ(*by_key, *by_pos);

    // A variant with no fields takes only its tag. HarnessPrepare's optional requestId stays empty
    // when it is not given.
    EXPECT_TRUE(read_as<Request::Shutdown>(R"(["shutdown"])"));
    auto harness = read_as<Request::HarnessPrepare>(R"(["harness.prepare"])");
    ASSERT_TRUE(harness);
    EXPECT_FALSE(harness->request_id);

    // Optional fields after the last required one may be left off the end.
    auto launch = read_as<Request::Launch>(
        R"(["launch","shell-4","codex","/w",null,null,[],null,null,false,false,false,false,true])");
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->kind, model::AgentKind::Codex);
    // The array holds 13 values after the tag, while Launch has 14 fields (see arr-1.8). The 13th
    // value, true, lands in background, and the absent 14th, timeout_ms, takes its default of
    // 45'000.
    EXPECT_FALSE(launch->computer);
    EXPECT_TRUE(launch->background);
    EXPECT_EQ(launch->timeout_ms, 45'000u);

    // The agent answer follows the line into the array form.
    auto answer = read_as<Request::Answer>(R"(["answer","shell-5","a1","p1",["picks",[[1,0]]]])");
    // The answer is itself written positionally: its kind word first, then its picks, here a
    // single pick list [1,0].
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answer.kind, model::AgentAnswer::Kind::Picks);
    EXPECT_EQ(answer->answer.picks, (std::vector<std::vector<std::uint64_t>>{{1, 0}}));

    auto captured = read_as<Request::ShowCaptured>(
        R"(["show.captured","r1","c1",2,{"x":0,"y":0,"w":10,"h":20},100,200])");
    // The Rect inside stays an object (arr-2.4 refuses an array there), and exclude_pids, left off
    // the end, reads as empty.
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->captured.image_height, 200u);
    EXPECT_TRUE(captured->captured.exclude_pids.empty());

    // `Reply` is 5 bytes. In the array form the tag is the first element, so its faults point at
    // column 2, just after the bracket.
    const std::string unknown = "unknown variant `<5 bytes>`, expected " + kAllNames + " at line 1 column 2";
    // Length counts leave out the tag: arr-1.1 gives two values where Reply needs three, and
    // arr-1.3 gives one where Shutdown takes none. Length and member faults carry no position. Tag
    // faults do (arr-1.5 points at the 5 in column 3), and so does trailing text (arr-1.9's array
    // ends at 32 and the extra `[` is at 34). An empty array has no tag and fails as an object
    // without `type` would. The arr-2 rows name the nested record that refused a sequence.
    const ErrorRow rows[] = {
        {"arr-1.1", R"(["reply","shell-1","a1"])",
         "invalid length 2, expected struct variant Request::Reply with 3 elements"},
        {"arr-1.2", R"(["reply","shell-1","a1","hello","more"])",
         "invalid length 4, expected 3 elements in sequence"},
        {"arr-1.3", R"(["shutdown","shell-1"])", "invalid length 1, expected 0 elements in sequence"},
        {"arr-1.4", "[]", "missing field `type` at line 1 column 1"},
        {"arr-1.5", " [5]", "invalid type: integer `5`, expected variant identifier at line 1 column 3"},
        {"arr-1.6", R"(["Reply","shell-1","a1","hello"])", unknown},
        {"arr-1.7", R"(["reply",1,"a1","hello"])", "invalid type: integer `1`, expected a string"},
        {"arr-1.8", R"(["launch","shell-4","codex","/w"])",
         "invalid length 3, expected struct variant Request::Launch with 14 elements"},
        {"arr-1.9", R"(["reply","shell-1","a1","hello"] [])", "trailing characters at line 1 column 34"},
        // Records that are read from objects only.
        {"arr-2.1", R"(["routine","list"])",
         "invalid type: sequence, expected internally tagged enum Command"},
        {"arr-2.2", R"(["task.control","shell-1","pause"])",
         "invalid type: sequence, expected struct Command"},
        {"arr-2.3", R"(["card.answer","shell-1","c1",3,["A",null,null]])",
         "invalid type: sequence, expected struct CardAnswer"},
        {"arr-2.4", R"(["show.captured","r1","c1",2,[0,0,10,20],100,200])",
         "invalid type: sequence, expected struct Rect"},
    };
    expect_errors(rows);
}

}  // namespace
