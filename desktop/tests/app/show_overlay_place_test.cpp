// The overlay painter's placement step: placed at once, again every 250 ms,
// tried each frame while it fails, the failed flag after 0.75 s; and the
// target slot the overlay session reads.
#include <gtest/gtest.h>

#include <thread>

#include "app/show/overlay_paint.h"
#include "app/show/shared_target.h"

namespace {

using namespace std::chrono_literals;

// Records each title passed to the placement callback and returns succeed. Tests use it to count
// placement calls and to choose whether they work.
struct Placer {
    std::vector<std::string> titles;
    bool succeed = true;
    app::show::PlaceWindow fn() {
        // The lambda captures this, so the Placer must outlive the function; in each test both
        // live in the same scope.
        return [this](std::string_view title, const os::DisplayRect&) {
            titles.emplace_back(title);
            return succeed;
        };
    }
};

app::OverlayTarget target_at(app::Instant t0) {
    app::OverlayTarget t;
    t.title = "Vesmark Pyrvane · Show me c1";
    // shown_at and placed_at both start at t0, so the placement interval and the failure timer
    // both count from t0.
    t.shown_at = t.placed_at = t0;
    t.display = os::DisplayRect{0, 0, 1920, 1080};
    return t;
}

TEST(ShowOverlayPlace, PlacesAtOnceThenEveryQuarterSecond) {
    const app::Instant t0{};
    Placer placer;
    app::OverlayTarget t = target_at(t0);
    struct Step {
        std::chrono::milliseconds at;
        std::size_t placements;  // so far
    };
    for (const Step& s :
         {Step{0ms, 1}, Step{16ms, 1}, Step{249ms, 1}, Step{250ms, 2}, Step{400ms, 2}, Step{500ms, 3}}) {
        EXPECT_TRUE(app::show::place_overlay(t, t0 + s.at, placer.fn())) << s.at.count();
        EXPECT_EQ(placer.titles.size(), s.placements) << s.at.count();
        EXPECT_FALSE(t.placement_failed);
    }
    EXPECT_EQ(placer.titles.front(), t.title);
}

TEST(ShowOverlayPlace, AWindowNotPlacedIsTriedEachFrameAndFailsAfterThreeQuarters) {
    const app::Instant t0{};
    Placer placer;
    placer.succeed = false;
    app::OverlayTarget t = target_at(t0);
    struct Step {
        std::chrono::milliseconds at;
        bool failed;
    };
    // A failing placement is tried on every call (4 calls, 4 titles). placement_failed stays false
    // at exactly 750 ms and is set only at 751.
    for (const Step& s : {Step{0ms, false}, Step{16ms, false}, Step{750ms, false}, Step{751ms, true}}) {
        EXPECT_FALSE(app::show::place_overlay(t, t0 + s.at, placer.fn()));
        EXPECT_EQ(t.placement_failed, s.failed) << s.at.count();
    }
    EXPECT_EQ(placer.titles.size(), 4u);
    // Placed at last.
    placer.succeed = true;
    // A later success still returns true and marks the target placed, even after it was flagged as
    // failed.
    EXPECT_TRUE(app::show::place_overlay(t, t0 + 800ms, placer.fn()));
    EXPECT_TRUE(t.placed);
}

TEST(ShowOverlayPlace, PublishesTheTargetWhole) {
    const app::Instant t0{};
    app::OverlayTarget t = target_at(t0);
    t.rect = {10, 20, 30, 40};
    t.until_ms = 5000;
    t.scale = 2;
    t.slot = std::make_shared<os::TargetSlot>();
    EXPECT_FALSE(app::show::shared_target(*t.slot));
    // The slot starts empty. Publishing copies title, rect edges, until_ms as expires_ms, display
    // and scale; storing nullopt empties the slot again.
    app::show::publish_target(t);
    auto shared = app::show::shared_target(*t.slot);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->title, t.title);
    EXPECT_EQ((std::array<float, 4>{shared->left, shared->top, shared->right, shared->bottom}),
              (std::array<float, 4>{10, 20, 30, 40}));
    EXPECT_EQ(shared->expires_ms, 5000);
    EXPECT_EQ(shared->display, t.display);
    EXPECT_EQ(shared->scale, 2);
    app::show::set_shared_target(*t.slot, std::nullopt);
    EXPECT_FALSE(app::show::shared_target(*t.slot));
}

TEST(ShowOverlayPlace, TheSlotIsReplacedWholeWhileAnotherThreadReads) {
    auto slot = std::make_shared<os::TargetSlot>();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto t = app::show::shared_target(*slot);
            // The writer puts the same i into both the title and left. A reader that sees a title
            // not matching left has seen a target only partly replaced.
            if (t && t->title != "t" + std::to_string(static_cast<int>(t->left))) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        os::SharedTarget t;
        t.title = "t" + std::to_string(i);
        t.left = static_cast<float>(i);
        app::show::set_shared_target(*slot, std::move(t));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
