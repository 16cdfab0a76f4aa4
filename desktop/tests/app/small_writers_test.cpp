// Values handed across a boundary: the Show me answer object, Point & Ask
// events, the overlay's click report, a fixture's surface and keys, and the
// message for an unreadable picture.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/images/picture_error.h"
#include "app/point_ask/events.h"
#include "common/json/reader.h"
#include "model/fixture.h"
#include "os/show/overlay.h"
#include "vesmark_ai/guidance.h"

namespace {

using vesmark_ai::AskEvent;
using vesmark_ai::Flow;

// Unwraps the parse result, so it is only fit for literals that are valid JSON.
pv::json::Value parse(const char* text) { return pv::json::parse(text).value(); }

// The receiver over a whole stream, as the Show me worker drives it.
std::string show_me_result(const std::vector<AskEvent>& events,
                           std::optional<std::string> error = std::nullopt) {
    std::atomic<bool> stop{false};
    std::string answer;
    // Each event must return Continue; afterwards finish_guidance_result writes the answer and the
    // error into the object. The expected strings show keys printed in sorted order.
    auto result = vesmark_ai::guidance_result_start();
    for (const auto& e : events)
        EXPECT_EQ(vesmark_ai::guidance_to_json(stop, answer, result, e), Flow::Continue);
    vesmark_ai::finish_guidance_result(result, answer, error);
    return pv::json::compact(result);
}

TEST(ShowMeAnswer, CollectsTheObject) {
    // Text pieces are joined into "instruction", and guidance stays null when none arrived.
    EXPECT_EQ(show_me_result({vesmark_ai::TextPiece{"Click "}, vesmark_ai::TextPiece{"Save."}}),
              R"({"guidance":null,"instruction":"Click Save."})");
    // Via becomes "via", the task suggestion leaves no trace, and the guidance object's keys come
    // out sorted ("a" before "b").
    EXPECT_EQ(show_me_result({vesmark_ai::Via{"OpenRouter"}, vesmark_ai::TextPiece{"x"},
                              vesmark_ai::TaskSuggestion{"p", "claude", "", ""},
                              vesmark_ai::Guidance{parse(R"({"b": 1, "a": [2]})"), std::nullopt}}),
              R"({"guidance":{"a":[2],"b":1},"instruction":"x","via":"OpenRouter"})");
    // A later guidance replaces an earlier one (2 over 1) while the goal id of the first remains.
    // The error given to finish appears as "error", and with no text "instruction" is "".
    EXPECT_EQ(show_me_result(
                  {vesmark_ai::Guidance{parse("1"), "g1"}, vesmark_ai::Guidance{parse("2"), std::nullopt}},
                  "Vesmark's AI stopped answering."),
              R"({"error":"Vesmark's AI stopped answering.","goalId":"g1","guidance":2,"instruction":""})");

    // 600 characters of two and three bytes: the first 500, never a split one.
    std::string long_answer;
    // 300 pairs make 600 characters in 1500 bytes; the expected 250 pairs make the first 500
    // characters, 1250 bytes.
    for (int i = 0; i < 300; ++i) long_answer += "\xC3\xA9\xE2\x82\xAC";  // é€
    std::string want;
    for (int i = 0; i < 250; ++i) want += "\xC3\xA9\xE2\x82\xAC";
    EXPECT_EQ(show_me_result({vesmark_ai::TextPiece{long_answer}}),
              R"({"guidance":null,"instruction":")" + want + R"("})");

    // Once the stop flag is set, the next event ends the stream unread.
    std::atomic<bool> stop{false};
    std::string answer;
    auto result = vesmark_ai::guidance_result_start();
    EXPECT_EQ(vesmark_ai::guidance_to_json(stop, answer, result, vesmark_ai::TextPiece{"a"}), Flow::Continue);
    stop = true;
    // The stop flag is checked before the piece is read, so "b" never reaches answer.
    EXPECT_EQ(vesmark_ai::guidance_to_json(stop, answer, result, vesmark_ai::TextPiece{"b"}), Flow::Stop);
    EXPECT_EQ(answer, "a");
}

TEST(PointAskEvents, ForwardsWhileCurrent) {
    std::atomic<std::uint64_t> generation{3};
    std::vector<point_ask::AnswerEvent> posted;
    bool open = true;
    point_ask::PostAnswerEvent post = [&](point_ask::AnswerEvent&& e) {
        if (!open) return false;
        posted.push_back(std::move(e));
        return true;
    };
    // The arguments are the current generation, the generation of the request (3), the poster,
    // request id 9 and the event. The generations match, so the event is posted with both ids.
    EXPECT_EQ(point_ask::forward_answer_event(generation, 3, post, 9, vesmark_ai::TextPiece{"a"}),
              Flow::Continue);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].generation, 3u);
    EXPECT_EQ(posted[0].request_id, 9u);
    EXPECT_EQ(std::get<vesmark_ai::TextPiece>(posted[0].event).text, "a");

    // The UI thread moved on: the event is dropped and the old stream ends.
    generation = 4;
    // The request's generation 3 no longer matches the current 4, so nothing is posted and the
    // stream stops.
    EXPECT_EQ(point_ask::forward_answer_event(generation, 3, post, 9, vesmark_ai::TextPiece{"b"}),
              Flow::Stop);
    EXPECT_EQ(posted.size(), 1u);

    // A closed channel ends the stream too.
    open = false;
    // The generations match here, but the poster returns false, so the stream stops.
    EXPECT_EQ(point_ask::forward_answer_event(generation, 4, post, 10, vesmark_ai::TextPiece{"c"}),
              Flow::Stop);
    EXPECT_EQ(posted.size(), 1u);
}

TEST(ShowOverlay, PostsTheClick) {
    std::vector<show_overlay::OverlayMessage> got;
    show_overlay::post_overlay_message(
        [&](show_overlay::OverlayMessage&& m) {
            got.push_back(std::move(m));
            return true;
        },
        "run-1", "cap-2");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run_id, "run-1");
    EXPECT_EQ(got[0].capture_id, "cap-2");
    // 0 is the value the session tests call reason zero, Clicked.
    EXPECT_EQ(static_cast<int>(got[0].event), 0);
    // A closed channel drops it quietly.
    show_overlay::post_overlay_message([](show_overlay::OverlayMessage&&) { return false; }, "r", "c");
}

TEST(Fixture, SurfaceAndKeys) {
    struct Row {
        const char* name;
        const char* text;
        const char* word;  // nullptr: fails
        const char* error;
    };
    static const Row rows[] = {
        {"surface-1.1", R"("pointAsk")", "pointAsk", nullptr},
        {"surface-1.2", R"({"settings": null})", "settings", nullptr},
        {"surface-1.3", R"( "panel" )", "panel", nullptr},
        {"surface-2.1", R"("point_ask")", nullptr,
         "unknown variant `point_ask`, expected one of `panel`, `pointAsk`, `welcome`, `settings` at line 1 "
         "column 1"},
        {"surface-2.2", R"("PointAsk")", nullptr,
         "unknown variant `PointAsk`, expected one of `panel`, `pointAsk`, `welcome`, `settings` at line 1 "
         "column 1"},
        {"surface-2.3", "1", nullptr, "invalid type: integer `1`, expected string or map at line 1 column 1"},
        {"surface-2.4", R"({"panel": 1})", nullptr,
         "invalid type: integer `1`, expected unit at line 1 column 11"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Accepts a JSON string, or a one-key object whose value is null, with spaces around
        // either; only the camelCase spelling matches. Errors give line and column, and column 11
        // in surface-2.4 is the 1 after "panel":.
        auto s = model::surface_from_text(row.text);
        if (row.word) {
            ASSERT_TRUE(s.ok()) << s.error().message;
            EXPECT_EQ(model::word(*s), row.word);
        } else {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error().message, row.error);
        }
    }
    // The bare-word form takes no quotes and its errors carry no position.
    EXPECT_EQ(*model::surface_from_str("welcome"), model::Surface::Welcome);
    EXPECT_EQ(model::surface_from_str("Welcome").error().message,
              "unknown variant `Welcome`, expected one of `panel`, `pointAsk`, `welcome`, `settings`");

    using F = model::Fixture::Field;
    // Field names match case-sensitively, and "scale" is not a field.
    EXPECT_EQ(model::Fixture::field_from_str("maxHeight"), F::MaxHeight);
    EXPECT_EQ(model::Fixture::field_from_str("view"), F::View);
    EXPECT_EQ(model::Fixture::field_from_str("maxheight"), std::nullopt);
    EXPECT_EQ(model::Fixture::field_from_str("scale"), std::nullopt);
}

TEST(Images, UnreadablePicture) {
    pv::Result<int> good = 7;
    // A success passes through unchanged, whatever the path.
    auto passed = images::unreadable_picture_error(std::move(good), "/p/photo.heic");
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(*passed, 7);

    struct Row {
        const char* path;
        const char* message;
    };
    // The message names only the last path component; a byte that is not valid UTF-8 shows as
    // U+FFFD, and "/" leaves the name empty.
    static const Row rows[] = {
        {"/home/u/Pictures/photo.heic", "photo.heic isn't a picture Pyrvane can read."},
        {"photo one.png", "photo one.png isn't a picture Pyrvane can read."},
        {"/tmp/bad\xFF.png", "bad\uFFFD.png isn't a picture Pyrvane can read."},
        {"/", " isn't a picture Pyrvane can read."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto r = images::unreadable_picture_error(pv::Result<int>(pv::Error("decode failed")), row.path);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, row.message);
    }
}

}  // namespace
