// Show me's worker results against a scripted engine: the lines written to
// its input, and the results dropped as stale.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app::WorkerMessage;
using app_test::Harness;
using pv::json::Value;

// Each test builds a fresh app from the harness and gives show_me the run "run-1", capture
// "cap-2", step 3 and round 4. Worker messages carrying these ids are current; a message that
// differs in either id is treated as stale.
struct Fixture {
    Harness h;
    std::unique_ptr<app::App> a;

    Fixture() {
        a = h.make();
        a->show_me.run_id = "run-1";
        a->show_me.capture_id = "cap-2";
        a->show_me.step = 3;
        a->show_me.round = 4;
        a->show_me.question = "Where is Save?";
    }
    // The lines the app has written to the scripted engine's input, oldest first. Tests clear this
    // to look only at what comes later.
    std::vector<std::string>& lines() { return h.engine->lines; }
};

// The png bytes {1, 2, 3} are what later shows up in show_me.picture. The display rect is x, y,
// width, height, so the 1910 and 1100 here appear as "w" and "h" in the JSON. With overlay, the
// capture carries a link whose stop flag starts false.
os::ShowCapture capture(bool stable, bool overlay) {
    os::ShowCapture c;
    c.png = {1, 2, 3};
    c.rgba = {9, 9, 9, 9};
    c.width = 1920;
    c.height = 1080;
    c.display = os::DisplayRect{10, 20, 1910, 1100};  // x, y, width, height
    c.scale = 2;
    c.stable = stable;
    if (overlay) c.overlay = os::OverlayLink{std::make_shared<std::atomic<bool>>(false)};
    return c;
}

TEST(ShowMeResults, StableCaptureWritesShowCaptured) {
    struct Case {
        bool overlay;
        const char* flags;
    };
    // Each case gets its own Fixture. With an overlay the app reports appWatchesScreen true and
    // markedOnly false; without one, both values flip.
    for (Case c : {Case{true, R"("appWatchesScreen":true)"}, Case{false, R"("appWatchesScreen":false)"}}) {
        Fixture f;
        f.a->show_me.capture_pending = true;
        f.a->handle_worker_message(WorkerMessage::ShowCaptured{"run-1", "cap-2", capture(true, c.overlay)});
        ASSERT_EQ(f.lines().size(), 1u);
        // The keys are in sorted order. The display values are written as floats and the image
        // sizes as integers. excludePids holds the test process's own pid.
        std::string want =
            std::string("{") + c.flags + R"(,"captureId":"cap-2","display":{"h":1100.0,"w":1910.0,)" +
            R"("x":10.0,"y":20.0},"excludePids":[)" + std::to_string(::getpid()) +
            R"(],"imageHeight":1080,"imageWidth":1920,"markedOnly":)" + (c.overlay ? "false" : "true") +
            R"(,"runId":"run-1","step":3,"type":"show.captured"})";
        EXPECT_EQ(f.lines()[0], want);
        // A stable current capture clears capture_pending, keeps the png as the picture, and keeps
        // an overlay only when the capture brought one.
        EXPECT_FALSE(f.a->show_me.capture_pending);
        EXPECT_EQ(f.a->show_me.picture, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(f.a->show_me.overlay.has_value(), c.overlay);
    }
}

TEST(ShowMeResults, StaleCaptureIsDroppedUnstableAsksAgain) {
    Fixture f;
    // The capture id is stale here, and the run id is stale in the next message, so neither writes
    // a line.
    f.a->handle_worker_message(WorkerMessage::ShowCaptured{"run-1", "cap-1", capture(true, true)});
    f.a->handle_worker_message(WorkerMessage::ShowCaptured{"run-0", "cap-2", capture(true, true)});
    EXPECT_TRUE(f.lines().empty());
    // The picture is seeded with {7}, so the check below shows that an unstable capture leaves the
    // picture as it was and only asks the engine for another capture.
    f.a->show_me.picture = std::vector<std::uint8_t>{7};
    f.a->handle_worker_message(WorkerMessage::ShowCaptured{"run-1", "cap-2", capture(false, true)});
    EXPECT_EQ(f.lines(), std::vector<std::string>{R"({"runId":"run-1","type":"show.again"})"});
    EXPECT_EQ(f.a->show_me.picture, std::vector<std::uint8_t>{7});
    EXPECT_FALSE(f.a->show_me.overlay);
}

TEST(ShowMeResults, PointingLostNotesChangesAndDropsTheLaterAnswer) {
    Fixture f;
    f.a->handle_worker_message(WorkerMessage::ShowCaptured{"run-1", "cap-2", capture(true, true)});
    // The shared stop flag is copied before the event resets overlay, so it can still be read
    // afterwards.
    auto stop = f.a->show_me.overlay->stop;
    f.lines().clear();
    f.a->handle_worker_message(
        WorkerMessage::OverlayEvent{"run-1", "cap-2", show_overlay::OverlayEvent::PointingLost});
    EXPECT_EQ(f.lines(), std::vector<std::string>{
                             R"({"captureId":"cap-2","runId":"run-1","step":3,"type":"show.changed"})"});
    EXPECT_TRUE(stop->load());
    EXPECT_FALSE(f.a->show_me.overlay);
    ASSERT_TRUE(f.a->show_me.overlay_note);
    EXPECT_TRUE(f.a->show_me.overlay_note->starts_with("On-screen pointing stopped being available."));

    // After pointing is lost, a current round-4 answer and a later click write nothing: the one
    // show.changed line is still the only line.
    f.a->handle_worker_message(WorkerMessage::ShowAnswer{
        "run-1", "cap-2", std::nullopt, Value::object({{"instruction", Value::string("Click"), {}}}), 4});
    f.a->handle_worker_message(
        WorkerMessage::OverlayEvent{"run-1", "cap-2", show_overlay::OverlayEvent::Clicked});
    EXPECT_EQ(f.lines().size(), 1u);
}

TEST(ShowMeResults, ClickSetsTheDeadlineOnce) {
    Fixture f;
    // guide starts with live false, so the check below shows that the click switches it on.
    f.a->model.guide = Value::object({{"live", Value::boolean(false), {}}});
    f.a->handle_worker_message(
        WorkerMessage::OverlayEvent{"run-1", "cap-2", show_overlay::OverlayEvent::Clicked});
    ASSERT_TRUE(f.a->show_me.next_at);
    // A click with no capture beforehand sets next_at one second after the harness clock's now.
    EXPECT_EQ(*f.a->show_me.next_at, f.h.clock->now() + std::chrono::seconds(1));
    EXPECT_TRUE(f.a->model.guide->find("live")->as_bool());
    f.a->handle_worker_message(
        WorkerMessage::OverlayEvent{"run-1", "cap-2", show_overlay::OverlayEvent::Changed});
    EXPECT_TRUE(f.lines().empty());
}

TEST(ShowMeResults, AnswerWritesShowResultOrTheUseVesmarkFailure) {
    model::AskError model_gone{model::AskError::Kind::ProviderFailed, "The model is gone."};
    {
        Fixture f;
        Value answer =
            Value::object({{"guidance", Value(), {}}, {"instruction", Value::string("Click Save"), {}}});
        f.a->handle_worker_message(
            WorkerMessage::ShowAnswer{"run-1", "cap-2", model_gone, answer, 3});  // old round
        EXPECT_TRUE(f.lines().empty());
        // A current answer with a non-empty instruction is written as show.result even though an
        // error came with it. fix stays unset and the instruction is stored.
        f.a->handle_worker_message(WorkerMessage::ShowAnswer{"run-1", "cap-2", model_gone, answer, 4});
        EXPECT_EQ(f.lines(),
                  std::vector<std::string>{R"({"captureId":"cap-2","result":{"guidance":null,)"
                                           R"("instruction":"Click Save"},"round":4,"runId":"run-1",)"
                                           R"("type":"show.result"})"});
        EXPECT_FALSE(f.a->show_me.fix);
        EXPECT_EQ(f.a->show_me.instruction, "Click Save");
    }
    {
        Fixture f;
        Value answer = Value::object({{"guidance", Value(), {}}, {"instruction", Value::string(""), {}}});
        // With an empty instruction nothing goes to the engine. Instead the guide gets fix
        // "useVesmark", the error's message and the saved question.
        f.a->handle_worker_message(WorkerMessage::ShowAnswer{"run-1", "cap-2", model_gone, answer, 4});
        EXPECT_TRUE(f.lines().empty());
        ASSERT_TRUE(f.a->model.guide);
        // to_sorted fixes the key order, so the compact text can be compared as a string.
        EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*f.a->model.guide)),
                  R"({"fix":"useVesmark","message":"The model is gone.","question":"Where is Save?"})");
    }
}

}  // namespace
