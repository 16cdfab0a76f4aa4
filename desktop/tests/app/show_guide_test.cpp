// The Show me guide's events: the run and capture filters, the capture that
// queues the overlay session, and the states that set the overlay target
// and the guide's `live`, and the end phases.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/show/target.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace {

using app_test::Harness;
using pv::json::Value;

// A parse failure is reported, and an empty Value is returned so the test can go on.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

std::string guide_text(const app::App& a) {
    // Keys are sorted before compacting so the expected strings do not depend on insertion order;
    // "none" stands for no guide.
    return a.model.guide ? pv::json::compact(pv::json::to_sorted(*a.model.guide)) : "none";
}

// overlay_stop is the flag shared with the OverlayLink. The app stops an overlay session by
// setting it true, and the tests read it back.
struct ShowFixture : ::testing::Test {
    Harness h;
    std::unique_ptr<app::App> app = h.make();
    std::shared_ptr<std::atomic<bool>> overlay_stop = std::make_shared<std::atomic<bool>>(false);

    // Run r1 is current before each test, so only events naming r1 can apply.
    void SetUp() override {
        app->show_me.run_id = "r1";
        app->show_me.question = "where is save";
        app->show_me.instruction = "click Save";
    }
    // A capture came back with an overlay session running.
    void captured() {
        // Capture c1 is of a 1920 x 1080 display at scale 1 with an image of the same size, so
        // image coordinates equal screen coordinates.
        app->show_me.capture_id = "c1";
        app->show_me.display = os::DisplayRect{0, 0, 1920, 1080};
        app->show_me.display_scale = 1;
        app->show_me.image_width = 1920;
        app->show_me.image_height = 1080;
        app->show_me.overlay = os::OverlayLink{overlay_stop};
    }
    // The box [100, 100, 50, 20] is x, y, width, height, and becomes the screen rect 100, 100,
    // 150, 120.
    std::string showing(double issued, double expires) {
        return R"({"type":"showState","runId":"r1","captureId":"c1","phase":"showing","live":true,"issuedAt":)" +
               pv::json::format_float(issued) + R"(,"expiresAt":)" + pv::json::format_float(expires) +
               R"(,"target":{"image":[100,100,50,20]}})";
    }
};

TEST_F(ShowFixture, EventsOfOtherRunsOrCapturesChangeNothing) {
    // The events are, in order: another run, no run at all, a capture for another run, and a state
    // for another capture of this run.
    for (const char* text : {R"({"type":"showState","runId":"r2","phase":"finished"})",
                             R"({"type":"showState","phase":"finished"})",
                             R"({"type":"showCapture","runId":"r2","captureId":"c9"})",
                             R"({"type":"showState","runId":"r1","captureId":"c2","phase":"finished"})"}) {
        app->show_me.capture_id = "c1";
        app->handle_engine_event(ev(text));
        EXPECT_FALSE(app->model.guide) << text;
        EXPECT_FALSE(app->windows.capture.capture_pending) << text;
    }
    // An empty current run id still ignores an event with an empty runId, so an empty id never
    // matches.
    app->show_me.run_id = "";
    app->handle_engine_event(ev(R"({"type":"showState","runId":"","phase":"finished"})"));
    EXPECT_FALSE(app->model.guide);
}

TEST_F(ShowFixture, CaptureSetsStepGuideAndQueuesTheOverlaySession) {
    struct Case {
        const char* event;
        std::uint64_t step;
        const char* guide;
    };
    // A step of 3 stays 3. A missing or negative step becomes 1, while the guide echoes the raw
    // value as null or -2.
    for (const Case& c : {
             Case{R"({"type":"showCapture","runId":"r1","captureId":"c7","step":3})", 3,
                  R"({"phase":"looking","question":"where is save","step":3})"},
             Case{R"({"type":"showCapture","runId":"r1","captureId":"c7"})", 1,
                  R"({"phase":"looking","question":"where is save","step":null})"},
             Case{R"({"type":"showCapture","runId":"r1","captureId":"c7","step":-2})", 1,
                  R"({"phase":"looking","question":"where is save","step":-2})"},
         }) {
        // The old cancel flag is kept to check that the new capture sets it.
        auto old_cancel = app->show_me.cancel;
        app->show_me.overlay = os::OverlayLink{overlay_stop};
        app->show_me.reported = true;
        app->handle_engine_event(ev(c.event));
        EXPECT_EQ(app->show_me.step, c.step) << c.event;
        EXPECT_EQ(guide_text(*app), c.guide);
        EXPECT_EQ(app->show_me.capture_id, "c7");
        // A new capture cancels the previous work and swaps in a fresh cancel flag. It also stops
        // and drops the overlay, clears the reported click, and queues a capture.
        EXPECT_TRUE(old_cancel->load());
        EXPECT_FALSE(app->show_me.cancel->load());
        EXPECT_TRUE(overlay_stop->load());
        EXPECT_FALSE(app->show_me.overlay);
        EXPECT_FALSE(app->show_me.reported);
        EXPECT_TRUE(app->show_me.capture_requested);
        EXPECT_TRUE(app->windows.capture.capture_pending);
        // The shared flag is reset so the next case can see it set again.
        overlay_stop->store(false);
    }
    // The queued session gets the run, the capture and the note.
    std::optional<app::OverlayRequest> started;
    // The spawner is replaced so the request is recorded instead of starting a real overlay.
    app->spawn_overlay_session = [&](app::OverlayRequest r, app::WorkerSender) { started = r; };
    app->show_me.overlay_note = "no overlay here";
    app->handle_engine_event(ev(R"({"type":"showCapture","runId":"r1","captureId":"c8"})"));
    // The pending capture callback runs with an empty result, which starts the queued session.
    app->windows.capture.pending({});
    ASSERT_TRUE(started);
    EXPECT_EQ(started->capture_id, "c8");
    EXPECT_EQ(started->note, "no overlay here");
    EXPECT_EQ(started->scale, 1.0f);
}

TEST_F(ShowFixture, ShowingIsLiveOnlyInsideItsWindowAndBeforeTheClick) {
    // The fake clock's current time. Every window below is relative to it.
    const double now = h.clock->millis;
    struct Case {
        std::string event;
        bool reported;
        bool overlay;
        bool live;
    };
    // The guide is live only when issuedAt is present, issuedAt <= now < expiresAt, an overlay
    // session exists and no click was reported. issuedAt equal to now is inside; expiresAt equal
    // to now is outside.
    for (
        const Case& c :
        {Case{showing(now - 10, now + 5000), false, true, true},
         Case{showing(now, now + 1), false, true, true},            // issuedAt is inside
         Case{showing(now - 5000, now), false, true, false},        // expiresAt is outside
         Case{showing(now + 10, now + 5000), false, true, false},   // not yet
         Case{showing(now - 10, now + 5000), true, true, false},    // click reported
         Case{showing(now - 10, now + 5000), false, false, false},  // no session
         Case{
             R"({"type":"showState","runId":"r1","phase":"showing","live":true,"expiresAt":9e15,"target":{"image":[1,1,5,5]}})",
             false, true, false}}) {  // no issuedAt
        // Each case starts from a fresh capture with a running session.
        captured();
        if (!c.overlay) app->show_me.overlay.reset();
        app->show_me.reported = c.reported;
        app->handle_engine_event(ev(c.event));
        ASSERT_TRUE(app->model.guide);
        // The target is set exactly when the guide is live. The guide's live value is the app's
        // verdict, even though every event says live:true.
        EXPECT_EQ(app->show_me.target.has_value(), c.live) << c.event;
        EXPECT_EQ(app->model.guide->find_last("live")->as_bool(), c.live) << c.event;
    }
    captured();
    app->handle_engine_event(ev(showing(now - 10, now + 5000)));
    ASSERT_TRUE(app->show_me.target);
    // The title carries the capture id, so each capture gets its own overlay title.
    EXPECT_EQ(app->show_me.target->title, "Vesmark Pyrvane · Show me c1");
    EXPECT_EQ(app->show_me.target->rect, (app::windows::Rect{100, 100, 150, 120}));
    // until_ms is the event's expiresAt.
    EXPECT_EQ(app->show_me.target->until_ms, now + 5000);
    const Value& guide = *app->model.guide;
    EXPECT_EQ(guide.find_last("question")->as_string(), "where is save");
    EXPECT_EQ(guide.find_last("instruction")->as_string(), "click Save");
    // With no note set, overlayNote is present as null rather than missing.
    EXPECT_TRUE(guide.find_last("overlayNote")->is_null());
}

TEST_F(ShowFixture, EndPhasesReleaseTheOverlayAndCancel) {
    for (const char* phase : {"finished", "failed", "ended"}) {
        captured();
        // The picture survives "finished" and "failed" but is dropped for "ended".
        app->show_me.picture = std::vector<std::uint8_t>{1};
        app->show_me.capture_requested = true;
        app->windows.capture.capture_pending = true;
        auto cancel = app->show_me.cancel;
        overlay_stop->store(false);
        app->handle_engine_event(
            ev(std::string(R"({"type":"showState","runId":"r1","phase":")") + phase + "\"}"));
        EXPECT_TRUE(overlay_stop->load()) << phase;
        EXPECT_TRUE(cancel->load()) << phase;
        EXPECT_FALSE(app->windows.capture.capture_pending) << phase;
        EXPECT_FALSE(app->show_me.capture_requested) << phase;
        EXPECT_EQ(app->show_me.picture.has_value(), std::string(phase) != "ended") << phase;
        EXPECT_EQ(app->model.guide->find_last("phase")->as_string(), phase);
    }
    // "failed" with no capture requested still stops the session.
    captured();
    overlay_stop->store(false);
    // The session is stopped even without a capture requested.
    app->handle_engine_event(ev(R"({"type":"showState","runId":"r1","phase":"failed"})"));
    EXPECT_TRUE(overlay_stop->load());
}

TEST(ShowTarget, BoxAndItsPlaceOnTheDisplay) {
    using app::show::Box;
    // A box with three numbers, or with a string among them, is rejected.
    EXPECT_FALSE(app::show::read_target_box(ev(R"({"target":{"image":[1,2,3]}})")));
    EXPECT_FALSE(app::show::read_target_box(ev(R"({"target":{"image":[1,2,3,"4"]}})")));
    auto box = app::show::read_target_box(ev(R"({"target":{"image":[10,20,30,40]}})"));
    ASSERT_TRUE(box);
    os::DisplayRect display{1920, 0, 3840, 2160};
    // A 1920 x 1080 picture of a 3840 x 2160 display: twice the size.
    auto rect = app::show::target_rect_on_screen(display, 2, 1920, 1080, *box);
    EXPECT_EQ(rect, (app::windows::Rect{1940, 40, 2000, 120}));
    // No rect comes back for a scale of 9 or for a zero-width picture.
    EXPECT_FALSE(app::show::target_rect_on_screen(display, 9, 1920, 1080, *box));
    EXPECT_FALSE(app::show::target_rect_on_screen(display, 2, 0, 1080, *box));
    // 1900 + 21 = 1921 runs past the 1920-wide picture and is refused, while 1900 + 20.4 = 1920.4
    // is accepted, so the overrun check allows a fraction of a pixel.
    EXPECT_FALSE(app::show::target_rect_on_screen(display, 2, 1920, 1080, Box{1900, 0, 21, 10}));
    EXPECT_TRUE(app::show::target_rect_on_screen(display, 2, 1920, 1080, Box{1900, 0, 20.4f, 10}));
}

}  // namespace
