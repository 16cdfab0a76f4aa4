// One frame of the Show me overlay: the pulse, the ring mapped into the
// window, the repaint it asks for, and the window's parts that show without
// a compositing manager.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "app/show/overlay_drawing.h"
#include "app/show/overlay_paint.h"
#include "app/show/shared_target.h"
#include "ui/support.h"

namespace {

using app::show::OverlayDrawing;
using app::windows::Rect;
using namespace std::chrono_literals;

const os::DisplayRect kDisplay{1920, 0, 1920, 1080};  // a second monitor
const Rect kTarget{1920 + 400, 300, 1920 + 500, 340};

TEST(ShowOverlayPulse, FullPulseEveryOnePointFourSeconds) {
    struct Case {
        double seconds;
        bool reduced;
        float pulse;
    };
    for (const Case& c : {Case{0, false, 0}, Case{0.35, false, 0.5f}, Case{0.7, false, 1},
                          Case{1.4, false, 0}, Case{2.1, false, 1}, Case{0.7, true, 0}, Case{-1, false, 0}}) {
        EXPECT_NEAR(app::show::overlay_pulse(c.seconds, c.reduced), c.pulse, 1e-5)
            << c.seconds << " " << c.reduced;
    }
}

TEST(ShowOverlayDrawing, MappedIntoTheWindowWithWidthsScaled) {
    // The window has 2 pixels a point and its content starts at (5, 7).
    const OverlayDrawing f =
        app::show::overlay_drawing(kDisplay, 1.5f, kTarget, 4, 0.7, false, 2, ImVec2(5, 7));
    const app::show::OverlayRing r = app::show::ring_rect(kDisplay, 1.5f, kTarget, 1);
    EXPECT_NEAR(f.ring.ring.x0, (r.ring.x0 - 1920) / 2 + 5, 1e-3);
    EXPECT_NEAR(f.ring.ring.y1, r.ring.y1 / 2 + 7, 1e-3);
    EXPECT_NEAR(f.ring.tip.x, (r.tip.x - 1920) / 2 + 5, 1e-3);
    EXPECT_NEAR(f.ring.label.y0, r.label.y0 / 2 + 7, 1e-3);
    EXPECT_FLOAT_EQ(f.e, 0.75f);
    EXPECT_EQ(f.label, "Pyrvane · Step 4");
}

TEST(ShowOverlayDrawing, RepaintsEverySixteenMillisecondsUnlessMotionIsReduced) {
    const OverlayDrawing moving = app::show::overlay_drawing(kDisplay, 1, kTarget, 1, 0.7, false, 1, {});
    EXPECT_EQ(moving.repaint, 16ms);
    // Reduced motion: still at the base size, the tip 14 x s beyond half the larger side.
    const OverlayDrawing still = app::show::overlay_drawing(kDisplay, 1, kTarget, 1, 0.7, true, 1, {});
    EXPECT_EQ(still.repaint, std::nullopt);
    EXPECT_NEAR(still.ring.ring.width(), 116, 1e-3);
    EXPECT_NEAR(still.ring.ring.height(), 56, 1e-3);
    const auto c = still.ring.ring.centre();
    EXPECT_NEAR(std::hypot(still.ring.tip.x - c.x, still.ring.tip.y - c.y), 14 + 58, 1e-3);
}

TEST(ShowOverlayPaint, NothingDrawnWhileTheWindowIsNotPlaced) {
    ui_test::Headless gui({1920, 1080});
    app::OverlayTarget target;
    target.title = "t";
    target.rect = kTarget;
    target.display = kDisplay;
    std::optional<app::show::OverlayPainted> painted;
    gui.frame([&] {
        painted = app::show::paint_overlay(target, app::Instant{} + 100ms,
                                           [](std::string_view, const os::DisplayRect&) { return false; });
    });
    ASSERT_TRUE(painted);
    EXPECT_FALSE(painted->drawing);
    EXPECT_EQ(painted->repaint, std::optional(16ms));
}

TEST(ShowOverlayPaint, DrawsPublishesAndAsksForTheNextFrameWhileItPulses) {
    ui_test::Headless gui({1920, 1080});
    app::OverlayTarget target;
    target.title = "t";
    target.shown_at = app::Instant{};
    target.rect = kTarget;
    target.step = 2;
    target.until_ms = 9000;
    target.display = kDisplay;
    target.scale = 1;
    target.slot = std::make_shared<os::TargetSlot>();
    for (bool reduced : {false, true}) {
        std::optional<app::show::OverlayPainted> painted;
        target.reduced_motion = reduced;
        gui.frame([&] {
            painted = app::show::paint_overlay(target, app::Instant{} + 700ms,
                                               [](std::string_view, const os::DisplayRect&) { return true; });
        });
        ASSERT_TRUE(painted && painted->drawing) << reduced;
        EXPECT_EQ(painted->repaint, reduced ? std::nullopt : std::optional(16ms)) << reduced;
        EXPECT_NEAR(painted->drawing->ring.ring.width(), reduced ? 116 : 116 * 1.08f, 1e-3) << reduced;
        // The slot holds the target that was drawn.
        auto shared = app::show::shared_target(*target.slot);
        ASSERT_TRUE(shared) << reduced;
        EXPECT_EQ((std::array<float, 4>{shared->left, shared->top, shared->right, shared->bottom}),
                  (std::array<float, 4>{kTarget.x0, kTarget.y0, kTarget.x1, kTarget.y1}));
        EXPECT_EQ(shared->expires_ms, 9000);
        EXPECT_EQ(shared->display, kDisplay);
    }
}

bool shows(const std::vector<os::x11_shape::Span>& spans, int x, int y) {
    for (const auto& s : spans)
        if (x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height) return true;
    return false;
}

TEST(ShowOverlaySpans, RingBandArrowAndLabelOnly) {
    for (float pixels : {1.0f, 2.0f}) {
        // At 2 pixels a point the window is 960 x 540 points.
        const OverlayDrawing f =
            app::show::overlay_drawing(kDisplay, 1, kTarget, 1, 0, true, pixels, ImVec2(0, 0));
        const auto spans = app::show::overlay_spans(f, 1920, 1080);
        const app::show::OverlayRing r = app::show::ring_rect(kDisplay, 1, kTarget, 0);
        auto at = [&](float x, float y) {
            return shows(spans, static_cast<int>(x - 1920), static_cast<int>(y));
        };
        const auto c = r.ring.centre();
        EXPECT_TRUE(at(r.ring.x0, c.y)) << pixels;       // the left side of the ring
        EXPECT_TRUE(at(c.x, r.ring.y1)) << pixels;       // its bottom
        EXPECT_TRUE(at(r.ring.x0 - 4, c.y)) << pixels;   // inside the 10-pixel band
        EXPECT_FALSE(at(r.ring.x0 - 8, c.y)) << pixels;  // the faint glow beyond it
        EXPECT_FALSE(at(c.x, c.y)) << pixels;            // the target itself
        EXPECT_FALSE(at(r.ring.x0 + 8, c.y)) << pixels;  // just inside the ring
        EXPECT_TRUE(at((r.tip.x + r.tail.x) / 2, (r.tip.y + r.tail.y) / 2)) << pixels;  // the arrow
        EXPECT_TRUE(at(r.label.centre().x, r.label.centre().y)) << pixels;              // the label
        EXPECT_FALSE(at(1920 + 1800, 1000)) << pixels;                                  // far away
        EXPECT_FALSE(at(1920 + 5, 5)) << pixels;
        for (const auto& s : spans) {
            EXPECT_GE(s.x, 0);
            EXPECT_LE(s.x + s.width, 1920);
            EXPECT_GT(s.width, 0);
        }
    }
    // Rows alike share one rectangle: the ring's straight sides are few.
    const OverlayDrawing f =
        app::show::overlay_drawing(kDisplay, 1, {1920 + 100, 100, 1920 + 200, 900}, 1, 0, true, 1, {});
    EXPECT_LT(app::show::overlay_spans(f, 1920, 1080).size(), 400u);
    EXPECT_TRUE(app::show::overlay_spans(f, 0, 1080).empty());
}

}  // namespace
