// The Show me requests and the screen capture record.
#include <gtest/gtest.h>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::Captured;
using model::Rect;
using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::read_as;
using request_rows::ReadRow;

// Shared display member with whole-number coordinates. Callers add a leading comma before splicing
// it into a capture line.
constexpr std::string_view kDisplay = R"("display":{"x":0,"y":0,"w":1920,"h":1080})";

// Wraps the fixed required members of a show.captured line around members. members must be empty
// or begin with a comma for the line to stay valid JSON.
std::string captured_line(std::string_view members) {
    return R"({"type":"show.captured","runId":"r1","captureId":"c1","step":2,"imageWidth":1920,"imageHeight":1080)" +
           std::string(members) + "}";
}

// The record that captured_line plus kDisplay must read as. Every other member keeps its default,
// so rows that add excludePids or markedOnly set them on a copy.
Captured base_capture() {
    Captured c;
    c.run_id = "r1";
    c.capture_id = "c1";
    c.step = 2;
    c.display = {0, 0, 1920, 1080};
    c.image_width = 1920;
    c.image_height = 1080;
    return c;
}

TEST(ShowRequests, Read) {
    // show.start drops the extra requestId, since the wanted value holds only the runId.
    // show.again accepts an empty runId.
    static const ReadRow<Request::ShowStart> starts[] = {
        {"show-1.1", R"({"type":"show.start","runId":"r1","requestId":"shell-4"})", {"r1"}},
    };
    expect_reads<Request::ShowStart>(starts);
    static const ReadRow<Request::ShowAgain> agains[] = {
        {"show-1.2", R"({"type":"show.again","runId":""})", {""}}};
    expect_reads<Request::ShowAgain>(agains);
    static const ReadRow<Request::ShowStop> stops[] = {
        {"show-1.3", R"({"type":"show.stop","runId":"r1"})", {"r1"}}};
    expect_reads<Request::ShowStop>(stops);
    static const ReadRow<Request::ShowNext> nexts[] = {
        {"show-1.4", R"({"type":"show.next","runId":"r1","step":0})", {"r1", 0}}};
    expect_reads<Request::ShowNext>(nexts);
    static const ReadRow<Request::ShowChanged> changes[] = {
        {"show-1.5", R"({"type":"show.changed","step":3,"captureId":"c2","runId":"r1"})", {"r1", "c2", 3}}};
    expect_reads<Request::ShowChanged>(changes);

    // A round of 4294967295, the largest u32, reads exactly. result is kept as a JSON value, so an
    // object keeps its members and null stays null.
    auto max_round = read_as<Request::ShowResult>(
        R"({"type":"show.result","runId":"r1","round":4294967295,"captureId":"c1","result":{"goalId":"g","error":null}})");
    ASSERT_TRUE(max_round);
    EXPECT_EQ(max_round->round, 4'294'967'295u);
    ASSERT_TRUE(max_round->result.is_object());
    EXPECT_EQ(max_round->result.find("goalId")->as_string(), "g");
    auto null_result = read_as<Request::ShowResult>(
        R"({"type":"show.result","runId":"r1","round":0,"captureId":"c1","result":null})");
    ASSERT_TRUE(null_result);
    EXPECT_TRUE(null_result->result.is_null());

    // excludePids are signed 64-bit, so negatives and 9223372036854775807 (the i64 maximum) read.
    // One past that maximum is refused in captured-2.4.
    Captured pids = base_capture();
    pids.exclude_pids = {-5, 4242, 9'223'372'036'854'775'807};
    pids.marked_only = true;
    Captured odd_display = base_capture();
    // Display coordinates are f64, so negative, fractional and exponent forms read. The extra
    // "scale" key in the fractions line is skipped.
    odd_display.display = {-1920.5, 0.25, 1e3, 7};
    const std::string plain = captured_line(std::string(",") + std::string(kDisplay));
    // appWatchesScreen false and the unknown zz member leave the expected record the same as pids.
    const std::string with_pids =
        captured_line(std::string(",") + std::string(kDisplay) +
                      R"(,"excludePids":[-5,4242,9223372036854775807],"markedOnly":true,)"
                      R"("appWatchesScreen":false,"zz":1)");
    const std::string fractions =
        captured_line(R"(,"display":{"x":-1920.5,"y":0.25,"w":1e3,"h":7,"scale":2})");
    const ReadRow<Request::ShowCaptured> captures[] = {
        {"captured-1.1", plain, {base_capture()}},
        {"captured-1.2", with_pids, {pids}},
        {"captured-1.3", fractions, {odd_display}},
    };
    expect_reads<Request::ShowCaptured>(captures);
}

// Numbers are checked strictly. A u32 member refuses 4294967296, negatives, fractions and even
// 2.0. Capture members refuse null rather than treating it as absent. display must be an object
// with all four coordinates, each a number.
TEST(ShowRequests, Rejected) {
    const std::string display = std::string(",") + std::string(kDisplay);
    const std::string marked_null = captured_line(display + R"(,"markedOnly":null)");
    const std::string pids_null = captured_line(display + R"(,"excludePids":null)");
    const std::string pids_map = captured_line(display + R"(,"excludePids":{})");
    // 9223372036854775808 is one past the i64 maximum, so it must be refused as an out-of-range
    // value.
    const std::string pid_big = captured_line(display + R"(,"excludePids":[9223372036854775808])");
    const std::string pid_fraction = captured_line(display + R"(,"excludePids":[1.5])");
    const std::string no_h = captured_line(R"(,"display":{"x":0,"y":0,"w":1})");
    const std::string x_text = captured_line(R"(,"display":{"x":"0","y":0,"w":1,"h":1})");
    const std::string display_null = captured_line(R"(,"display":null)");
    // Every optional member is present and only display is left out, so the one refusal is the
    // missing display.
    const std::string no_display =
        captured_line(R"(,"excludePids":[],"markedOnly":false,"appWatchesScreen":true)");
    const ErrorRow rows[] = {
        {"show-2.1", R"({"type":"show.start"})", "missing field `runId`"},
        {"show-2.2", R"({"type":"show.again","runId":null})", "invalid type: null, expected a string"},
        {"show-2.3", R"({"type":"show.stop","runId":5})", "invalid type: integer `5`, expected a string"},
        {"show-2.4", R"({"type":"show.start","runId":"a","runId":"b"})", "duplicate field `runId`"},
        {"show-2.5", R"({"type":"show.result","runId":"r1","round":4294967296,"captureId":"c1","result":1})",
         "invalid value: integer `4294967296`, expected u32"},
        {"show-2.6", R"({"type":"show.result","runId":"r1","round":-1,"captureId":"c1","result":1})",
         "invalid value: integer `-1`, expected u32"},
        {"show-2.7", R"({"type":"show.result","runId":"r1","round":1.5,"captureId":"c1","result":1})",
         "invalid type: floating point `1.5`, expected u32"},
        {"show-2.8", R"({"type":"show.result","runId":"r1","round":"1","captureId":"c1","result":1})",
         "invalid type: string, expected u32"},
        {"show-2.9", R"({"type":"show.result","runId":"r1","round":1,"captureId":"c1"})",
         "missing field `result`"},
        {"show-2.10", R"({"type":"show.next","runId":"r1"})", "missing field `step`"},
        {"show-2.11", R"({"type":"show.changed","runId":"r1","captureId":"c1"})", "missing field `step`"},
        {"show-2.12", R"({"type":"show.changed","runId":"r1","step":1})", "missing field `captureId`"},
        {"show-2.13", R"({"type":"show.next","runId":"r1","step":2.0})",
         "invalid type: floating point `2.0`, expected u32"},
        {"captured-2.1", marked_null, "invalid type: null, expected a boolean"},
        {"captured-2.2", pids_null, "invalid type: null, expected a sequence"},
        {"captured-2.3", pids_map, "invalid type: map, expected a sequence"},
        {"captured-2.4", pid_big, "invalid value: integer `9223372036854775808`, expected i64"},
        {"captured-2.5", pid_fraction, "invalid type: floating point `1.5`, expected i64"},
        {"captured-2.6", no_h, "missing field `h`"},
        {"captured-2.7", x_text, "invalid type: string, expected f64"},
        {"captured-2.8", display_null, "invalid type: null, expected struct Rect"},
        {"captured-2.9", no_display, "missing field `display`"},
        {"captured-2.10", R"({"type":"show.captured"})", "missing field `runId`"},
        {"captured-2.11",
         R"({"type":"show.captured","runId":"r","captureId":"c","step":1,"display":{"x":0,"y":0,"w":1,"h":1},"imageWidth":4294967296,"imageHeight":1})",
         "invalid value: integer `4294967296`, expected u32"},
    };
    expect_errors(rows);
}

}  // namespace
