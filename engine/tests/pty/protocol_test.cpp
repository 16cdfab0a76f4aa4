// Request lines of a session's socket as the host reads them, and the names
// of the socket.
#include "pty/protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "common/json/reader.h"
#include "pty/pipe_name.h"

namespace {

using pty::Op;

TEST(PtyRequest, ReadsEachLine) {
    struct Row {
        const char* name;
        std::string line;
        std::optional<Op> op;  // none: unrecognised
        std::string input = {};
        // 200 by 50 is what a resize gives when a field is missing, negative, fractional or not a
        // number. For example, rows "9" as a string gives 50.
        std::uint16_t cols = 200, rows = 50;
    };
    // The clamped rows fix the bounds. Cols 5 becomes 20, rows 1000 becomes 300, and a cols value
    // too big for 64 bits still comes out as the 500 upper bound, not the default.
    const Row rows[] = {
        {"req-1.1 key", R"({"bytes":"\u001b[A","op":"key"})", Op::key, "\x1b[A"},
        {"req-1.2 key, bytes not a text", R"({"bytes":[1],"op":"key"})", Op::key, ""},
        {"req-1.3 key without bytes", R"({"op":"key"})", Op::key, ""},
        {"req-1.4 text: CR and LF become spaces", R"({"op":"text","text":"a\r\nb"})", Op::text, "a  b"},
        {"req-1.5 text not a text", R"({"op":"text","text":null})", Op::text, ""},
        {"req-1.6 any key order, extra keys", R"({"x":1,"op":"input","y":{"z":[]}})", Op::input},
        {"req-1.7 resize clamped", R"({"op":"resize","cols":5,"rows":1000})", Op::resize, "", 20, 300},
        {"req-1.8 resize negative and fraction", R"({"op":"resize","cols":-3,"rows":7.0})", Op::resize, "",
         200, 50},
        {"req-1.9 resize in range", R"({"op":"resize","cols":500,"rows":5})", Op::resize, "", 500, 5},
        {"req-1.10 resize no fields", R"({"op":"resize"})", Op::resize, "", 200, 50},
        {"req-1.11 resize huge", R"({"cols":18446744073709551615,"op":"resize","rows":"9"})", Op::resize, "",
         500, 50},
        {"req-1.12 output", R"({"op":"output"})", Op::output},
        {"req-1.13 capture", R"({"op":"capture"})", Op::capture},
        {"req-1.14 info", " {\"op\":\"info\"}\r", Op::info},
        {"req-1.15 clients", R"({"op":"clients"})", Op::clients},
        {"req-1.16 stop", R"({"op":"stop"})", Op::stop},
        {"req-1.17 op twice: the last counts", R"({"op":"stop","op":"info"})", Op::info},
        {"req-2.1 case differs", R"({"op":"Info"})", std::nullopt},
        {"req-2.2 a letter more", R"({"op":"infos"})", std::nullopt},
        {"req-2.3 no op", R"({"bytes":"x"})", std::nullopt},
        {"req-2.4 op not a text", R"({"op":1})", std::nullopt},
        {"req-2.5 not an object", R"(["info"])", std::nullopt},
        {"req-2.6 not JSON", "info", std::nullopt},
        {"req-2.7 empty", "", std::nullopt},
        {"req-2.8 two values", R"({"op":"info"}{"op":"stop"})", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto req = pty::read_request(row.line);
        // ASSERT stops the whole test on a mismatch, so the *row.op below is never read when the
        // row expects no request.
        ASSERT_EQ(req.has_value(), row.op.has_value());
        if (!req) continue;
        EXPECT_EQ(req->op, *row.op);
        EXPECT_EQ(req->input, row.input);
        // Only a resize carries a size the rows define, so the other ops are not checked for one.
        if (req->op == Op::resize) {
            EXPECT_EQ(req->size.cols, row.cols);
            EXPECT_EQ(req->size.rows, row.rows);
        }
    }
}

TEST(PtyRequest, RepliesAndRequests) {
    EXPECT_EQ(pty::ok_reply_line(), "{\"ok\":true}\n");
    EXPECT_EQ(pty::unknown_reply_line(), "{\"message\":\"unknown request\",\"ok\":false}\n");
    // request_object starts the object with "op" set. The reply line shows that keys come out in
    // sorted order ("bytes" before "op") and that every line ends in a newline.
    pv::json::Sorted r = pty::request_object(Op::key);
    r["bytes"] = "x";
    EXPECT_EQ(pty::reply_line(r), "{\"bytes\":\"x\",\"op\":\"key\"}\n");
    for (Op op : {Op::key, Op::text, Op::input, Op::resize, Op::output, Op::capture, Op::info, Op::clients,
                  Op::stop}) {
        // Each op, written compactly and read back, gives the same op. This shows that each name
        // the writer uses is one read_request accepts.
        auto back = pty::read_request(pv::json::compact(pty::request_object(op)));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->op, op);
    }
}

// The user part keeps only ASCII letters and digits, and USERNAME is used before USER. When
// nothing is left, the user part is empty, which leaves two hyphens in a row.
TEST(PtyPipeName, UserPartAndName) {
    struct Row {
        const char* name;
        std::map<std::string, const char*> env;
        std::string want;
    };
    const Row rows[] = {
        // An accented letter, a space, ASCII letters, a hyphen and a digit.
        {"pipe-1.1 only ASCII letters and digits", {{"USERNAME", "J\xc3\xb6 se-7"}}, "pyrvane-pty-Jse7-t1"},
        {"pipe-1.2 nothing left", {{"USERNAME", "\xc3\xa9"}}, "pyrvane-pty--t1"},
        {"pipe-1.3 USER without USERNAME", {{"USER", "dev_1"}}, "pyrvane-pty-dev1-t1"},
        {"pipe-1.4 USERNAME first", {{"USERNAME", "a"}, {"USER", "b"}}, "pyrvane-pty-a-t1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stands in for the environment and gives nullptr for a variable the row lacks, so the
        // test never reads or changes the real environment.
        auto lookup = [&](const char* n) -> const char* {
            auto it = row.env.find(n);
            return it == row.env.end() ? nullptr : it->second;
        };
        EXPECT_EQ(pty::pipe_name("t1", lookup), row.want);
    }
    // Dots, at-signs and spaces are dropped and letter case is kept.
    EXPECT_EQ(pty::pipe_user("x.y@Z 9"), "xyZ9");
}

}  // namespace
